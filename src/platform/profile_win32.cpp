#ifdef _WIN32

#include <shlobj.h>
#include <windows.h>

#include "profile.h"
#include "win32_text.h"

namespace corvane::platform {

ProfileFolder profile_folder() {
  PWSTR path = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path);
  if (result != S_OK) {
    CoTaskMemFree(path);  // freeing a null buffer is allowed
    return {std::nullopt, ProfileError::NotFound};
  }
  std::wstring wide(path, static_cast<size_t>(lstrlenW(path)));
  CoTaskMemFree(path);
  auto utf8 = wide_to_utf8(wide);
  if (!utf8) return {std::nullopt, ProfileError::NotUtf8};
  return {std::move(utf8), ProfileError::NotFound};
}

}  // namespace corvane::platform

#endif  // _WIN32
