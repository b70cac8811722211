#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "console.h"
#include "named_page.h"

namespace corvane::platform {

namespace {

// The mapping handle and the view of one page, released when their owners go.
struct CloseMapping {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
struct UnmapView {
  void operator()(void* view) const noexcept { UnmapViewOfFile(view); }
};
using MappingHandle = std::unique_ptr<void, CloseMapping>;
using MappedView = std::unique_ptr<void, UnmapView>;

}  // namespace

PageCopy copy_named_page(std::string_view page_name, std::span<unsigned char> out,
                         PageCheck check) {
  // The names are ASCII: one UTF-16 unit per character, then the terminating zero.
  const std::wstring name(page_name.begin(), page_name.end());
  // No file handle: the page is backed by the paging file, and created all zero
  // when the simulator has not published it.
  MappingHandle mapping(CreateFileMappingW(nullptr, nullptr, PAGE_READWRITE, 0,
                                           static_cast<DWORD>(out.size()), name.c_str()));
  if (mapping == nullptr) {
    print_line("CreateFileMappingW failed");
    return PageCopy::Failed;
  }
  MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, out.size()));
  if (view == nullptr) {
    print_line("MapViewOfFile failed");
    return PageCopy::Failed;
  }
  const auto* bytes = static_cast<const unsigned char*>(view.get());
  if (check != nullptr && !check(std::span<const unsigned char>(bytes, out.size()))) {
    return PageCopy::Refused;
  }
  std::memcpy(out.data(), bytes, out.size());
  return PageCopy::Copied;
}

}  // namespace corvane::platform
