/*
 * Answers web view requests from the embedded asset table. request_path reduces an address of the
 * application origin to a decoded path, asset_key turns that path into a table key, and
 * AssetTable::find looks the key up. decompress then inflates the entry's brotli stream into a
 * GLib block that the caller can take over. serve_asset ties these steps together and tries
 * fallback names when the exact key is missing.
 */
#include "assets.h"

#include <brotli/decode.h>
#include <glib.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/c_ptr.h"

namespace corvane::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' followed by two hex digits becomes that byte, so "a%20b" gives "a b"; any other '%', as in
// "%zz" or near the end, is kept as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Each maximal ill-formed subpart becomes one replacement character; NUL and
// every other well-formed character stay as they are.
std::string lossy_utf8(const std::string& bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t length = bytes.size();
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length;) {
    size_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      // Well-formed characters are copied from the input bytes rather than re-encoded from `c`.
      out.append(bytes, start, i - start);
    }
  }
  return out;
}

// Chosen by suffix alone, matched exactly as written; any other name is served as
// application/octet-stream.
std::string_view mime_type_of(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (key.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

std::optional<Asset> load(const AssetTable& table, const std::string& key) {
  const AssetEntry* entry = table.find(key);
  if (entry == nullptr) return std::nullopt;
  auto bytes = decompress(entry->stream);
  if (!bytes) return std::nullopt;
  return Asset{std::move(*bytes), mime_type_of(key)};
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
  // A linear scan: the first entry with the key wins, and nullptr means none.
  for (const auto& entry : entries) {
    if (entry.path == key) return &entry;
  }
  return nullptr;
}

void AssetBytes::Free::operator()(char* data) const noexcept {
  g_free(data);
}

// The source's size is zeroed along with its block, so a moved-from object views as empty.
AssetBytes::AssetBytes(AssetBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

AssetBytes& AssetBytes::operator=(AssetBytes&& other) noexcept {
  data_ = std::move(other.data_);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

char* AssetBytes::release() {
  size_ = 0;
  return data_.release();
}

std::optional<AssetBytes> decompress(std::span<const unsigned char> stream) {
  constexpr size_t kChunk = 4096;
  CPtr<BrotliDecoderState, BrotliDecoderDestroyInstance> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  // A first call without room for output lets the decoder allocate its window
  // before the buffer exists; the buffer then lies above it and can grow in
  // place instead of being copied at each step.
  size_t no_room = 0;
  BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                             &no_room, nullptr, nullptr);
  // All input was given at once, so a request for more input means the stream is truncated.
  if (result == BROTLI_DECODER_RESULT_ERROR || result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
    return std::nullopt;
  }
  AssetBytes out;
  size_t capacity = stream.size();
  out.data_.reset(static_cast<char*>(g_malloc(capacity)));
  while (result != BROTLI_DECODER_RESULT_SUCCESS) {
    // Each chunk is decoded straight into the buffer's free tail. realloc
    // grows the block in place where it can, which a copy into a fresh
    // buffer never does.
    if (capacity - out.size_ < kChunk) {
      // A 1,000-byte stream starts at 1,000, too small for a chunk, so it grows to max(2,000,
      // 4,096) = 4,096; once that is full it becomes max(8,192, 8,192) = 8,192.
      capacity = std::max(capacity * 2, out.size_ + kChunk);
      out.data_.reset(static_cast<char*>(g_realloc(out.data_.release(), capacity)));
    }
    size_t available_out = kChunk;
    auto* next_out = reinterpret_cast<uint8_t*>(out.data_.get() + out.size_);
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // The decoder lowers available_out by what it wrote, so the difference is this chunk's output.
    out.size_ += kChunk - available_out;
    // Anything else is a broken or truncated stream.
    if (result != BROTLI_DECODER_RESULT_SUCCESS &&
        result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> request_path(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  if (!address.starts_with(kAppOrigin)) return std::nullopt;
  address.remove_prefix(kAppOrigin.size());
  // "corvane://localhost.evil" is not our origin.
  if (!address.empty() && address.front() != '/') return std::nullopt;
  if (address.ends_with('/')) address.remove_suffix(1);
  return lossy_utf8(percent_decode(address));
}

std::string asset_key(std::string_view path) {
  std::string key;
  size_t start = 0;
  // The `<=` lets the part after the last separator through; for "a//./b\c" the key is "/a/b/c",
  // and a path with no parts gives "/".
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::optional<Asset> serve_asset(const AssetTable& table, std::string_view address) {
  auto decoded = request_path(address);
  if (!decoded) return std::nullopt;
  // A non-empty decoded path always starts with the '/' that request_path kept from the address,
  // so it is dropped here; the bare origin serves the main page.
  std::string path = decoded->empty() ? std::string("index.html") : decoded->substr(1);
  if (auto asset = load(table, asset_key(path))) return asset;

  std::string line = "Asset `" + path + "` not found; fallback to " + path + ".html\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // For "/settings" the keys tried are "/settings.html", "/settings/index.html", then
  // "/index.html", in that order.
  for (const std::string& candidate :
       {path + ".html", path + "/index.html", std::string("index.html")}) {
    if (auto asset = load(table, asset_key(candidate))) return asset;
  }
  return std::nullopt;
}

}  // namespace corvane::shell
