#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/expected.h"
#include "platform/replacement_file.h"

namespace corvane::updater {

enum class PackageKind {
  unknown,
  appimage,  // Linux: an ELF file with the AppImage mark
  msi,       // Windows Installer package: never installed here
  nsis,      // Windows installer executable: never installed here
};

// Tells the kind of package from its first bytes.
PackageKind detect_package_kind(std::span<const unsigned char> head);

struct InstallError {
  std::string message;
};

// The file a download is written into. It is removed again unless it was
// installed, so a failed or refused update leaves nothing behind.
class StagedPackage {
 public:
  // A new, private file in `dir` (the install folder, so the final rename stays
  // on one file system).
  static Expected<StagedPackage, InstallError> create(const std::filesystem::path& dir);

  bool write(std::span<const unsigned char> bytes);
  const std::filesystem::path& path() const { return file_.path(); }
  std::size_t size() const { return size_; }
  PackageKind kind() const { return detect_package_kind(head_); }

 private:
  explicit StagedPackage(platform::ReplacementFile file) : file_(std::move(file)) {}

  platform::ReplacementFile file_;
  std::size_t size_ = 0;
  std::vector<unsigned char> head_;

  friend Expected<void, InstallError> install_appimage(StagedPackage& staged,
                                                       const std::filesystem::path& target);
};

// Replaces `target` with the staged AppImage in one rename, so the old file
// stays whole until the new one is complete. The new file keeps the old one's
// permissions and is executable.
Expected<void, InstallError> install_appimage(StagedPackage& staged,
                                              const std::filesystem::path& target);

// The AppImage this process runs from, as its runtime announces it; nothing
// when the program was installed otherwise (then the system's package manager
// updates it).
std::optional<std::filesystem::path> running_appimage();

}  // namespace corvane::updater
