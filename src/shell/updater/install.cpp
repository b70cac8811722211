/*
 * Recognises downloaded packages by their leading bytes and moves a finished AppImage into place.
 * StagedPackage wraps a ReplacementFile. write appends each downloaded piece to it, counts its
 * size and keeps the first bytes, and kind() recognises the package from those bytes.
 * install_appimage, a friend, refuses anything but an AppImage and then has the file replace the
 * target. running_appimage finds the file to replace from the process environment.
 */
#include "install.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace corvane::updater {
namespace {

// Enough for every check in detect_package_kind, the longest of which reads 11 bytes.
constexpr std::size_t kHeadBytes = 16;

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
  // Only the two-byte mark is checked, so any file starting with these bytes counts as nsis.
  if (starts({'M', 'Z'})) return PackageKind::nsis;
  return PackageKind::unknown;
}

Expected<StagedPackage, InstallError> StagedPackage::create(const std::filesystem::path& dir) {
  auto created = platform::ReplacementFile::create(dir, "corvane-update");
  if (!created.file) {
    return unexpected(InstallError{"cannot create the download file: " + created.error});
  }
  return StagedPackage(std::move(*created.file));
}

bool StagedPackage::write(std::span<const unsigned char> bytes) {
  // Fills head_ up to kHeadBytes: with 10 bytes kept and a 100-byte piece, keep is min(100, 6) =
  // 6; once head_ holds 16 bytes, keep is 0. The inner min keeps the subtraction from going below
  // zero.
  std::size_t keep = std::min(bytes.size(), kHeadBytes - std::min(head_.size(), kHeadBytes));
  head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
  // size_ grows only after a successful write; a false return here makes the download sink stop
  // the transfer.
  if (!file_.write(bytes)) return false;
  size_ += bytes.size();
  return true;
}

Expected<void, InstallError> install_appimage(StagedPackage& staged,
                                              const std::filesystem::path& target) {
  if (staged.kind() != PackageKind::appimage) {
    return unexpected(InstallError{"the package is not an AppImage"});
  }
  if (auto failed = staged.file_.replace_as_program(target)) {
    return unexpected(InstallError{std::move(*failed)});
  }
  return {};
}

std::optional<std::filesystem::path> running_appimage() {
  // Set by the AppImage runtime to the file it was started from.
  const char* appimage = std::getenv("APPIMAGE");
  // An unset or relative path is not taken as the running file.
  if (!appimage || appimage[0] != '/') return std::nullopt;
  std::error_code ec;
  // canonical resolves symlinks, so the rename replaces the real file rather than a link to it.
  auto path = std::filesystem::canonical(appimage, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace corvane::updater
