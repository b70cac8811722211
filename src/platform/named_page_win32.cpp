#ifdef _WIN32

#include <windows.h>

#include <cstring>
#include <string>

#include "console.h"
#include "named_page.h"

namespace corvane::platform {

namespace {

// The mapping handle and the view of one page, released when the objects go.
class MappingHandle {
 public:
  explicit MappingHandle(HANDLE handle) : handle_(handle) {}
  ~MappingHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  MappingHandle(const MappingHandle&) = delete;
  MappingHandle& operator=(const MappingHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class MappedView {
 public:
  explicit MappedView(void* view) : view_(view) {}
  ~MappedView() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  const unsigned char* bytes() const { return static_cast<const unsigned char*>(view_); }

 private:
  void* view_;
};

}  // namespace

PageCopy copy_named_page(std::string_view page_name, std::span<unsigned char> out,
                         PageCheck check) {
  // The names are ASCII: one UTF-16 unit per character, then the terminating zero.
  const std::wstring name(page_name.begin(), page_name.end());
  // No file handle: the page is backed by the paging file, and created all zero
  // when the simulator has not published it.
  MappingHandle mapping(CreateFileMappingW(nullptr, nullptr, PAGE_READWRITE, 0,
                                           static_cast<DWORD>(out.size()), name.c_str()));
  if (mapping.get() == nullptr) {
    print_line("CreateFileMappingW failed");
    return PageCopy::Failed;
  }
  MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, out.size()));
  if (view.bytes() == nullptr) {
    print_line("MapViewOfFile failed");
    return PageCopy::Failed;
  }
  if (check != nullptr && !check(std::span<const unsigned char>(view.bytes(), out.size()))) {
    return PageCopy::Refused;
  }
  std::memcpy(out.data(), view.bytes(), out.size());
  return PageCopy::Copied;
}

}  // namespace corvane::platform

#endif  // _WIN32
