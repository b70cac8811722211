#include <shlobj.h>
#include <windows.h>

#include <memory>

#include "profile.h"
#include "utf8.h"

namespace corvane::platform {

namespace {

struct TaskMemFree {
  void operator()(wchar_t* buffer) const noexcept { CoTaskMemFree(buffer); }
};

}  // namespace

ProfileFolder profile_folder() {
  PWSTR raw = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &raw);
  // Freed on every path, also after a failure (freeing a null buffer is allowed).
  const std::unique_ptr<wchar_t, TaskMemFree> path(raw);
  if (result != S_OK) return {std::nullopt, ProfileError::NotFound};
  const std::u16string wide(path.get(), path.get() + lstrlenW(path.get()));
  auto utf8 = utf16_to_utf8(wide);
  if (!utf8) return {std::nullopt, ProfileError::NotUtf8};
  return {std::move(utf8), ProfileError::NotFound};
}

}  // namespace corvane::platform
