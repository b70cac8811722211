/*
 * Replaces a program file through a temporary hidden file. create makes a private temporary file,
 * write appends bytes to it, and replace_as_program sets its mode, flushes it, closes it and
 * renames it over the target. Until the rename succeeds, the destructor deletes the temporary
 * file; after that it leaves the file alone.
 */
#include "replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace corvane::platform {

namespace {

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

ReplacementFile::Created ReplacementFile::create(const std::filesystem::path& dir,
                                                 const std::string& stem) {
  // mkostemp makes the file with mode 0600, so it is private from its first byte.
  std::string name = (dir / ("." + stem + "-XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {std::nullopt, errno_text("cannot create the file")};
  return {ReplacementFile(fd, std::filesystem::path(name)), {}};
}

// The source is marked placed, so its destructor won't delete the file this object now owns.
ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      placed_(std::exchange(other.placed_, true)) {}

ReplacementFile::~ReplacementFile() {
  close_descriptor();
  if (!placed_) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

void ReplacementFile::close_descriptor() {
  fd_.reset();
}

bool ReplacementFile::write(std::span<const unsigned char> bytes) {
  if (!fd_) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as a failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> ReplacementFile::replace_as_program(
    const std::filesystem::path& target) {
  if (!fd_) return "the file is closed";
  mode_t mode = 0755;
  struct stat st {};
  // An existing target keeps its permission bits plus owner execute, so 0644 becomes 0744; a
  // missing target gets 0755.
  if (::stat(target.c_str(), &st) == 0) mode = (st.st_mode & 0777) | S_IXUSR;
  if (::fchmod(fd_.get(), mode) != 0) return errno_text("cannot make the file executable");
  if (::fsync(fd_.get()) != 0) return errno_text("cannot write the file");
  // Closed by hand: a failed close can mean the data never reached the disk.
  if (::close(fd_.release()) != 0) return errno_text("cannot write the file");
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    return errno_text("cannot replace the program file");
  }
  // From here the file is the target, so the destructor must not remove it; a failed folder sync
  // below is ignored.
  placed_ = true;
  // Make the rename itself durable.
  UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return std::nullopt;
}

}  // namespace corvane::platform
