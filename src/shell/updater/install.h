#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/expected.h"

namespace corvane::updater {

enum class PackageKind {
  unknown,
  appimage,  // Linux: an ELF file with the AppImage mark
  msi,       // Windows Installer package
  nsis,      // Windows installer executable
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
  // A new, private file in `dir` (the install folder on Linux, so the final
  // rename stays on one file system).
  static Expected<StagedPackage, InstallError> create(const std::filesystem::path& dir);

  StagedPackage(StagedPackage&& other) noexcept;
  StagedPackage& operator=(StagedPackage&&) = delete;
  StagedPackage(const StagedPackage&) = delete;
  StagedPackage& operator=(const StagedPackage&) = delete;
  ~StagedPackage();

  bool write(std::span<const unsigned char> bytes);
  const std::filesystem::path& path() const { return path_; }
  std::size_t size() const { return size_; }
  PackageKind kind() const { return detect_package_kind(head_); }

 private:
  StagedPackage(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  Expected<void, InstallError> flush_and_close();
  void discard();

  int fd_ = -1;
  std::filesystem::path path_;
  std::size_t size_ = 0;
  std::vector<unsigned char> head_;
  bool kept_ = false;

  friend Expected<void, InstallError> install_appimage(StagedPackage& staged,
                                                       const std::filesystem::path& target);
  friend Expected<std::filesystem::path, InstallError> keep_installer(StagedPackage& staged);
};

// Replaces `target` with the staged AppImage in one rename, so the old file
// stays whole until the new one is complete. The new file keeps the old one's
// permissions and is executable.
Expected<void, InstallError> install_appimage(StagedPackage& staged,
                                              const std::filesystem::path& target);

// Closes the staged installer and names it for its kind (".msi" or ".exe"), for
// the system to run; the file is kept.
Expected<std::filesystem::path, InstallError> keep_installer(StagedPackage& staged);

// The command line that runs a Windows installer in passive mode.
std::vector<std::string> passive_installer_command(PackageKind kind, const std::string& path);

#ifdef _WIN32
// Starts the installer in passive mode and returns without waiting for it.
Expected<void, InstallError> launch_installer(PackageKind kind, const std::filesystem::path& path);
#else
// The AppImage this process runs from, as its runtime announces it; nothing
// when the program was installed otherwise (then the system's package manager
// updates it).
std::optional<std::filesystem::path> running_appimage();
#endif

}  // namespace corvane::updater
