#include "assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include <cstdio>
#include <memory>

namespace corvane::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

std::string lossy_utf8(const std::string& bytes) {
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), g_free);
  return valid ? std::string(valid.get()) : std::string();
}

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
  for (const auto& entry : entries) {
    if (entry.path == key) return &entry;
  }
  return nullptr;
}

std::optional<std::string> decompress(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(stream.size());
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  uint8_t chunk[4096];
  for (;;) {
    size_t available_out = sizeof chunk;
    uint8_t* next_out = chunk;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    // Anything but a full output chunk is a broken or truncated stream.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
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
  std::string path = decoded->empty() ? std::string("index.html") : decoded->substr(1);
  if (auto asset = load(table, asset_key(path))) return asset;

  std::string line = "Asset `" + path + "` not found; fallback to " + path + ".html\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  for (const std::string& candidate :
       {path + ".html", path + "/index.html", std::string("index.html")}) {
    if (auto asset = load(table, asset_key(candidate))) return asset;
  }
  return std::nullopt;
}

}  // namespace corvane::shell
