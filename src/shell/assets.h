#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::shell {

// The fixed origin of the application's own pages.
inline constexpr std::string_view kAppOrigin = "corvane://localhost";

// One embedded file: its request path and a brotli stream of its bytes.
struct AssetEntry {
  std::string_view path;
  std::span<const unsigned char> stream;
};

// The embedded pages as the build packed them. The hashes are those of the
// shared script, the main page's script and the overlay page's script.
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;

  const AssetEntry* find(std::string_view key) const;
};

// Decompressed bytes in one block of GLib memory, so that an answer can hand
// the block to the web view as it is instead of copying it.
class AssetBytes {
 public:
  AssetBytes() = default;
  AssetBytes(AssetBytes&& other) noexcept;
  AssetBytes& operator=(AssetBytes&& other) noexcept;

  std::string_view view() const { return {data_.get(), size_}; }
  size_t size() const { return size_; }
  // Gives up the block; the caller frees it with g_free.
  char* release();

 private:
  friend std::optional<AssetBytes> decompress(std::span<const unsigned char> stream);
  // g_free, kept out of this header so that it needs no GLib.
  struct Free {
    void operator()(char* data) const noexcept;
  };
  std::unique_ptr<char, Free> data_;
  size_t size_ = 0;
};

struct Asset {
  AssetBytes bytes;
  std::string_view mime_type;
};

// The file's bytes, decompressed anew in chunks of 4,096 bytes into a buffer
// that starts at the stored size; nothing when the stream is broken.
std::optional<AssetBytes> decompress(std::span<const unsigned char> stream);

// The path of a request of the application origin: the address up to "?" or
// "#" without the origin and without one trailing "/", percent-decoded, with
// invalid UTF-8 replaced. Nothing when the address is of another origin.
std::optional<std::string> request_path(std::string_view address);

// The table key for a path: "/" and its parts, split at "/" and "\", without
// empty and "." parts.
std::string asset_key(std::string_view path);

// Serves one request of a web view. A missing entry writes the fallback line to
// standard error and is answered by the first of path.html, path/index.html and
// the main page that exists.
std::optional<Asset> serve_asset(const AssetTable& table, std::string_view address);

}  // namespace corvane::shell
