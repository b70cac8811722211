// Packs the built pages into a C++ source: each file as a brotli stream, the
// request paths in the table's fixed order, the content hashes of the three
// scripts and, optionally, the default window icon as raw RGBA.
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/gobject_ptr.h"

namespace fs = std::filesystem;

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw Failure("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// "'sha256-<base64>'", the form a content security policy takes.
std::string content_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw Failure("SHA-256 failed");
  }
  std::string b64(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, length);
  b64.resize(written);
  return "'sha256-" + b64 + "'";
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(16) const unsigned char " << name << "[" << bytes.size() << "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n";
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
  }
  out << "\n};\n";
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The one file in assets/ that matches; an error unless there is exactly one.
std::string find_asset(const std::vector<std::string>& names, const std::string& prefix,
                       const std::string& suffix, bool want_prefix) {
  std::optional<std::string> found;
  for (const auto& n : names) {
    bool ends = n.size() >= suffix.size() && n.ends_with(suffix);
    bool starts = n.starts_with(prefix);
    if (ends && starts == want_prefix) {
      if (found) throw Failure("more than one assets/" + prefix + "*" + suffix + " in the pages");
      found = n;
    }
  }
  if (!found) throw Failure("no assets/" + (want_prefix ? prefix : "<shared>") + "*" + suffix);
  return *found;
}

std::string icon_rgba(const fs::path& png) {
  using corvane::shell::GErrorPtr;
  using corvane::shell::GObjectPtr;
  GError* raw_error = nullptr;
  GObjectPtr<GdkPixbuf> loaded(gdk_pixbuf_new_from_file(png.c_str(), &raw_error));
  GErrorPtr error(raw_error);
  if (!loaded) {
    throw Failure("cannot load " + png.string() + ": " +
                  (error ? error->message : "unknown error"));
  }
  GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
  int w = gdk_pixbuf_get_width(rgba.get()), h = gdk_pixbuf_get_height(rgba.get());
  if (w != 32 || h != 32 || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) {
    throw Failure(png.string() + " is not a 32 by 32 picture with 8 bits per sample");
  }
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  int stride = gdk_pixbuf_get_rowstride(rgba.get());
  std::string out;
  for (int y = 0; y < h; ++y)
    out.append(reinterpret_cast<const char*>(pixels + y * stride), w * 4);
  return out;
}

int run(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  for (int i = 1; i + 1 < argc; i += 2)
    opts[argv[i]] = argv[i + 1];
  if (!opts.count("--dist") || !opts.count("--out") || !opts.count("--name")) {
    std::cerr << "usage: asset_packer --dist DIR --out FILE.cpp --name NAME [--icon PNG]\n";
    return 2;
  }
  fs::path dist = opts["--dist"];
  std::vector<std::string> asset_names;
  if (!fs::is_directory(dist / "assets")) throw Failure("no assets folder in " + dist.string());
  for (const auto& e : fs::directory_iterator(dist / "assets")) {
    if (e.is_regular_file()) asset_names.push_back(e.path().filename().string());
  }
  std::string main_js = find_asset(asset_names, "main-", ".js", true);
  std::string overlay_js = find_asset(asset_names, "overlay-", ".js", true);
  std::string main_css = find_asset(asset_names, "main-", ".css", true);
  std::vector<std::string> others;
  for (const auto& n : asset_names) {
    if (n != main_js && n != overlay_js && n.ends_with(".js")) others.push_back(n);
  }
  if (others.size() != 1) throw Failure("expected exactly one shared script in the pages' assets");
  std::string shared_js = others.front();

  // The table's order; "/logo.png" reuses the stream of the white logo.
  struct Item {
    std::string key;
    std::string file;  // relative to dist
    std::string alias_of;
  };
  std::vector<Item> items = {
      {"/assets/" + shared_js, "assets/" + shared_js, ""},
      {"/Tarnel-logos_white.png", "Tarnel-logos_white.png", ""},
      {"/assets/" + main_css, "assets/" + main_css, ""},
      {"/tarnel.svg", "tarnel.svg", ""},
      {"/assets/" + main_js, "assets/" + main_js, ""},
      {"/assets/" + overlay_js, "assets/" + overlay_js, ""},
      {"/logo.png", "", "/Tarnel-logos_white.png"},
      {"/overlay.html", "overlay.html", ""},
      {"/index.html", "index.html", ""},
  };

  std::ostringstream out;
  const std::string name = opts["--name"];
  out << "// Generated by asset_packer from the built pages; do not edit.\n"
      << "#include <span>\n#include <string_view>\n\n#include \"shell/assets.h\"\n\n"
      << "namespace corvane::generated {\nnamespace {\n\n";
  std::map<std::string, std::string> stream_of;  // key -> array name
  std::map<std::string, std::string> plain;      // file -> bytes
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].alias_of.empty()) {
      stream_of[items[i].key] = stream_of.at(items[i].alias_of);
      continue;
    }
    std::string bytes = read_file(dist / items[i].file);
    plain[items[i].key] = bytes;
    std::string array = "stream" + std::to_string(i);
    write_bytes(out, array, compress(bytes));
    stream_of[items[i].key] = array;
  }
  out << "\nconstexpr shell::AssetEntry entries[] = {\n";
  for (const auto& item : items) {
    const std::string& array = stream_of[item.key];
    out << "    {" << cpp_string(item.key) << ", {" << array << ", sizeof " << array << "}},\n";
  }
  out << "};\n\nconstexpr std::string_view hashes[] = {\n";
  for (size_t i : {0u, 4u, 5u}) {
    out << "    " << cpp_string(content_hash(plain.at(items[i].key))) << ",\n";
  }
  out << "};\n\n";
  // Without a picture the icon stays fully transparent.
  write_bytes(out, "icon",
              opts.count("--icon") ? icon_rgba(opts["--icon"]) : std::string(32 * 32 * 4, '\0'));
  out << "\n}  // namespace\n\nconst shell::AssetTable& " << name << "() {\n"
      << "  static const shell::AssetTable table{entries, hashes};\n  return table;\n}\n";
  out << "\nstd::span<const unsigned char, 4096> " << name << "_icon() { return icon; }\n";
  out << "\n}  // namespace corvane::generated\n";

  fs::path target = opts["--out"];
  fs::create_directories(target.parent_path());
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary);
    file << out.str();
    if (!file) throw Failure("cannot write " + tmp.string());
  }
  fs::rename(tmp, target);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "asset_packer: " << e.what() << "\n";
    return 1;
  }
}
