#include "install.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace corvane::updater {
namespace {

constexpr std::size_t kHeadBytes = 16;

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

#ifdef _WIN32
int write_some(int fd, const unsigned char* data, std::size_t n) {
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
int sync_fd(int fd) {
  return _commit(fd);
}
int close_fd(int fd) {
  return _close(fd);
}
#else
ssize_t write_some(int fd, const unsigned char* data, std::size_t n) {
  return ::write(fd, data, n);
}
int sync_fd(int fd) {
  return ::fsync(fd);
}
int close_fd(int fd) {
  return ::close(fd);
}
#endif

}  // namespace

PackageKind detect_package_kind(std::span<const unsigned char> head) {
  auto starts = [&](std::initializer_list<unsigned char> magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
  };
  // ELF, then the AppImage mark "AI" and its type (1 or 2) at offset 8.
  if (starts({0x7f, 'E', 'L', 'F'}) && head.size() >= 11 && head[8] == 'A' && head[9] == 'I' &&
      (head[10] == 1 || head[10] == 2)) {
    return PackageKind::appimage;
  }
  // The compound-file header that every MSI package starts with.
  if (starts({0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1})) return PackageKind::msi;
  if (starts({'M', 'Z'})) return PackageKind::nsis;
  return PackageKind::unknown;
}

Expected<StagedPackage, InstallError> StagedPackage::create(const std::filesystem::path& dir) {
#ifdef _WIN32
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto path = dir / ("corvane-update-" + std::to_string(rd()) + std::to_string(rd()) + ".tmp");
    int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) return StagedPackage(fd, std::move(path));
    if (errno != EEXIST) break;
  }
  return unexpected(InstallError{errno_text("cannot create the download file")});
#else
  // Hidden, and private until it is installed.
  std::string name = (dir / ".corvane-update-XXXXXX").string();
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return unexpected(InstallError{errno_text("cannot create the download file")});
  return StagedPackage(fd, std::filesystem::path(name));
#endif
}

StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      size_(other.size_),
      head_(std::move(other.head_)),
      kept_(std::exchange(other.kept_, true)) {}

StagedPackage::~StagedPackage() {
  discard();
}

void StagedPackage::discard() {
  if (fd_ >= 0) close_fd(std::exchange(fd_, -1));
  if (!kept_) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    kept_ = true;
  }
}

bool StagedPackage::write(std::span<const unsigned char> bytes) {
  if (fd_ < 0) return false;
  std::size_t keep = std::min(bytes.size(), kHeadBytes - std::min(head_.size(), kHeadBytes));
  head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
  while (!bytes.empty()) {
    auto n = write_some(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    size_ += static_cast<std::size_t>(n);
  }
  return true;
}

Expected<void, InstallError> StagedPackage::flush_and_close() {
  if (fd_ < 0) return unexpected(InstallError{"the download file is closed"});
  if (sync_fd(fd_) != 0) return unexpected(InstallError{errno_text("cannot write the download")});
  if (close_fd(std::exchange(fd_, -1)) != 0) {
    return unexpected(InstallError{errno_text("cannot write the download")});
  }
  return {};
}

Expected<void, InstallError> install_appimage(StagedPackage& staged,
                                              const std::filesystem::path& target) {
  if (staged.kind() != PackageKind::appimage) {
    return unexpected(InstallError{"the package is not an AppImage"});
  }
#ifdef _WIN32
  (void)target;
  return unexpected(InstallError{"AppImages are not installed on this system"});
#else
  mode_t mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = (st.st_mode & 0777) | S_IXUSR;
  if (::fchmod(staged.fd_, mode) != 0) {
    return unexpected(InstallError{errno_text("cannot make the package executable")});
  }
  if (auto closed = staged.flush_and_close(); !closed) return closed;
  if (::rename(staged.path_.c_str(), target.c_str()) != 0) {
    return unexpected(InstallError{errno_text("cannot replace the program file")});
  }
  staged.kept_ = true;
  // Make the rename itself durable.
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
#endif
}

Expected<std::filesystem::path, InstallError> keep_installer(StagedPackage& staged) {
  const char* extension = nullptr;
  switch (staged.kind()) {
    case PackageKind::msi:
      extension = ".msi";
      break;
    case PackageKind::nsis:
      extension = ".exe";
      break;
    default:
      return unexpected(InstallError{"the package is not a Windows installer"});
  }
  if (auto closed = staged.flush_and_close(); !closed) return unexpected(std::move(closed).error());
  auto named = staged.path_;
  named.replace_extension(extension);
  std::error_code ec;
  std::filesystem::rename(staged.path_, named, ec);
  if (ec) return unexpected(InstallError{"cannot name the installer: " + ec.message()});
  staged.kept_ = true;
  return named;
}

std::vector<std::string> passive_installer_command(PackageKind kind, const std::string& path) {
  switch (kind) {
    case PackageKind::msi:
      return {"msiexec.exe", "/i", path, "/passive"};
    case PackageKind::nsis:
      return {path, "/P", "/R"};
    default:
      return {};
  }
}

#ifdef _WIN32
namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

}  // namespace

Expected<void, InstallError> launch_installer(PackageKind kind, const std::filesystem::path& path) {
  auto u8 = path.u8string();
  auto args = passive_installer_command(kind, std::string(u8.begin(), u8.end()));
  if (args.empty()) return unexpected(InstallError{"the package is not a Windows installer"});
  // Paths never hold quotes, so quoting each argument is enough.
  std::wstring line;
  for (const auto& arg : args) {
    if (!line.empty()) line += L' ';
    line += L'"' + widen(arg) + L'"';
  }
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return unexpected(InstallError{"cannot start the installer"});
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}
#else
std::optional<std::filesystem::path> running_appimage() {
  // Set by the AppImage runtime to the file it was started from.
  const char* appimage = std::getenv("APPIMAGE");
  if (!appimage || appimage[0] != '/') return std::nullopt;
  std::error_code ec;
  auto path = std::filesystem::canonical(appimage, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}
#endif

}  // namespace corvane::updater
