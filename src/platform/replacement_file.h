#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "unique_fd.h"

namespace corvane::platform {

// A file written in one pass and then renamed over another in one step, so the old file stays
// whole until the new one is complete. Until then only its owner can read it, and a file that is
// dropped before it replaces anything is removed. Linux only: the update check is.
class ReplacementFile {
 public:
  // A new, hidden file in `dir`, named after `stem`; its error text when it cannot be made.
  struct Created;
  static Created create(const std::filesystem::path& dir, const std::string& stem);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Appends all of `bytes`; false when the file is closed or a write fails.
  bool write(std::span<const unsigned char> bytes);

  // Gives the file `target`'s permission bits, executable by its owner (0755 when `target` is
  // missing), writes it to disk, renames it over `target` and makes the rename durable. Its
  // error text on failure; the file is then still removed when dropped.
  std::optional<std::string> replace_as_program(const std::filesystem::path& target);

  const std::filesystem::path& path() const { return path_; }

 private:
  ReplacementFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void close_descriptor();

  UniqueFd fd_;
  std::filesystem::path path_;
  bool placed_ = false;
};

struct ReplacementFile::Created {
  std::optional<ReplacementFile> file;
  std::string error;  // set when `file` is absent
};

}  // namespace corvane::platform
