#include <shlobj.h>
#include <windows.h>

#include "profile.h"
#include "utf8.h"

namespace corvane::platform {

ProfileFolder profile_folder() {
  PWSTR path = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path);
  if (result != S_OK) {
    CoTaskMemFree(path);  // freeing a null buffer is allowed
    return {std::nullopt, ProfileError::NotFound};
  }
  const std::u16string wide(path, path + lstrlenW(path));
  CoTaskMemFree(path);
  auto utf8 = utf16_to_utf8(wide);
  if (!utf8) return {std::nullopt, ProfileError::NotUtf8};
  return {std::move(utf8), ProfileError::NotFound};
}

}  // namespace corvane::platform
