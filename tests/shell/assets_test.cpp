/*
 * Tests the embedded asset table, Brotli decompression, and the mapping from a request address to
 * a served asset. stored() finds an entry by key and decompresses it, and most tests compare
 * against that, matching script names only by prefix and suffix. serve_asset is checked against a
 * lookup table of addresses and against small hand-built tables that show the fallback order. When
 * the exact key misses, one line is written on standard error.
 */
#include "assets.h"

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "embedded.h"

namespace corvane::shell {
namespace {

using testing::HasSubstr;

const AssetTable& table() {
  return generated::embedded_assets();
}

// A missing key or a stream that does not decompress records a non-fatal failure. It then returns
// an empty string, so the caller's own comparisons fail too.
std::string stored(std::string_view key) {
  const AssetEntry* entry = table().find(key);
  EXPECT_NE(entry, nullptr) << key;
  if (entry == nullptr) return {};
  auto bytes = decompress(entry->stream);
  EXPECT_TRUE(bytes) << key;
  return bytes ? std::string(bytes->view()) : std::string();
}

// Formats the SHA-256 of the bytes as a quoted 'sha256-…' value. The 32 digest bytes encode to 44
// Base64 characters, so with the 8-character prefix and the closing quote the result is 53
// characters long.
std::string sha256_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string b64(64, '\0');
  b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, length));
  return "'sha256-" + b64 + "'";
}

TEST(AssetTable, HoldsTheNineRequestPathsInOrder) {
  ASSERT_EQ(table().entries.size(), 9u);
  const auto& e = table().entries;
  EXPECT_TRUE(e[0].path.starts_with("/assets/") && e[0].path.ends_with(".js"));
  EXPECT_EQ(e[1].path, "/Tarnel-logos_white.png");
  EXPECT_TRUE(e[2].path.starts_with("/assets/main-") && e[2].path.ends_with(".css"));
  EXPECT_EQ(e[3].path, "/tarnel.svg");
  EXPECT_TRUE(e[4].path.starts_with("/assets/main-") && e[4].path.ends_with(".js"));
  EXPECT_TRUE(e[5].path.starts_with("/assets/overlay-") && e[5].path.ends_with(".js"));
  EXPECT_EQ(e[6].path, "/logo.png");
  EXPECT_EQ(e[7].path, "/overlay.html");
  EXPECT_EQ(e[8].path, "/index.html");
  // One copy of the logo's bytes under two keys.
  EXPECT_EQ(e[6].stream.data(), e[1].stream.data());
  EXPECT_EQ(e[6].stream.size(), e[1].stream.size());
}

TEST(AssetTable, PagesNameTheTablesScripts) {
  const auto& e = table().entries;
  std::string index = stored("/index.html");
  std::string overlay = stored("/overlay.html");
  // The pages are searched for the table's own script and style paths, so renaming a script also
  // means rewriting the pages that load it.
  EXPECT_THAT(index, HasSubstr(std::string(e[4].path)));
  EXPECT_THAT(index, HasSubstr(std::string(e[0].path)));
  EXPECT_THAT(index, HasSubstr(std::string(e[2].path)));
  EXPECT_THAT(overlay, HasSubstr(std::string(e[5].path)));
  EXPECT_THAT(overlay, HasSubstr(std::string(e[0].path)));
}

TEST(AssetTable, ScriptsMatchTheirContentHashes) {
  ASSERT_EQ(table().script_hashes.size(), 3u);
  const auto& e = table().entries;
  std::string_view scripts[] = {e[0].path, e[4].path, e[5].path};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(table().script_hashes[i].size(), 53u);
    EXPECT_EQ(sha256_hash(stored(scripts[i])), table().script_hashes[i]) << scripts[i];
  }
}

TEST(Decompress, BrokenOrTruncatedStreamsFail) {
  const AssetEntry* entry = table().find("/index.html");
  ASSERT_NE(entry, nullptr);
  // Half of a valid stream is a truncated stream: decompress must report failure, not hand back
  // the bytes decoded so far.
  EXPECT_FALSE(decompress(entry->stream.first(entry->stream.size() / 2)));
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  EXPECT_FALSE(decompress(garbage));
}

TEST(Decompress, LargestScriptNeedsManyChunks) {
  const AssetEntry* entry = &table().entries[4];
  auto bytes = decompress(entry->stream);
  ASSERT_TRUE(bytes);
  // The main script is more than 16384 bytes and larger than its stream, so decompression has to
  // produce more than the stored size.
  EXPECT_GT(bytes->size(), 4096u * 4);
  EXPECT_GT(bytes->size(), entry->stream.size());
}

// Sizes around the chunk, a stream that is larger than its file and one that
// is a thousandth of it: the buffer starts at the stored size either way.
TEST(Decompress, GivesBackExactlyTheFilesBytes) {
  std::string random(100000, '\0');
  uint32_t x = 12345;
  for (char& c : random) {
    // A fixed-seed linear congruential generator gives the same bytes on every run. The top byte
    // of each state is used because the low bits of such a generator repeat quickly.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  const std::string files[] = {
      "",
      "a",
      std::string(4095, 'b'),
      std::string(4096, 'c'),
      std::string(4097, 'd'),
      random.substr(0, 8192),
      random,
      std::string(1 << 20, '\0'),
  };
  for (const std::string& file : files) {
    size_t size = BrotliEncoderMaxCompressedSize(file.size());
    // A zero bound is replaced by 16 bytes so the buffer is never empty. size then holds the
    // buffer's capacity, which BrotliEncoderCompress reads and overwrites with the stream's real
    // length.
    std::vector<uint8_t> stream(size == 0 ? 16 : size);
    size = stream.size();
    ASSERT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, file.size(),
        reinterpret_cast<const uint8_t*>(file.data()), &size, stream.data()));
    stream.resize(size);
    auto bytes = decompress(stream);
    ASSERT_TRUE(bytes) << file.size();
    EXPECT_EQ(bytes->size(), file.size());
    EXPECT_TRUE(bytes->view() == file) << file.size();
  }
}

TEST(AssetKey, DropsEmptyAndDotPartsAndKeepsDotDot) {
  struct Case {
    std::string_view path, key;
  } cases[] = {
      {"index.html", "/index.html"},
      {"assets//x.js", "/assets/x.js"},
      {"./assets/./x.js", "/assets/x.js"},
      {"assets\\x.js", "/assets/x.js"},
      {"assets/../index.html", "/assets/../index.html"},
      {"", "/"},
  };
  // Backslashes become slashes and empty and single-dot parts are dropped, but .. is kept as plain
  // text, and an empty path becomes the root key.
  for (const auto& c : cases)
    EXPECT_EQ(asset_key(c.path), c.key) << c.path;
}

TEST(RequestPath, OnlyTheApplicationOriginHasPaths) {
  EXPECT_EQ(request_path("corvane://localhost"), "");
  EXPECT_EQ(request_path("corvane://localhost/"), "");
  // Percent escapes are decoded and a trailing slash is dropped, while an escape that is not hex,
  // like %zz, stays as written.
  EXPECT_EQ(request_path("corvane://localhost/a%20b/"), "/a b");
  EXPECT_EQ(request_path("corvane://localhost/%zz"), "/%zz");
  // The host must be exactly localhost and the scheme corvane. Anything else yields no path at
  // all, unlike the empty path of the bare origin.
  EXPECT_FALSE(request_path("corvane://localhost.example/index.html"));
  EXPECT_FALSE(request_path("https://localhost/index.html"));
}

// One replacement character for each ill-formed sequence, however long, and
// well-formed characters (NUL among them) kept.
TEST(RequestPath, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* encoded;
    std::string decoded;
  } cases[] = {
      {"%ff", r},
      {"%E2%82%AC", "\xE2\x82\xAC"},
      {"%E2%82", r},                    // a sequence cut short
      {"%E2%82x", r + "x"},             // cut short by an ASCII byte
      {"%F0%9F%98", r},                 // four-byte sequence missing its last byte
      {"%C0%AF", r + r},                // overlong: neither byte can start a character
      {"%ED%A0%80", r + r + r},         // a surrogate
      {"%F4%90%80%80", r + r + r + r},  // above U+10FFFF
      {"%80%80", r + r},                // lone continuation bytes
      {"a%00b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_path(std::string("corvane://localhost/") + c.encoded), "/" + c.decoded)
        << c.encoded;
  }
}

// What each request is answered with, and whether it writes the fallback line.
TEST(ServeAsset, LookupTable) {
  const std::string index = stored("/index.html");
  const std::string overlay = stored("/overlay.html");
  const std::string logo = stored("/Tarnel-logos_white.png");
  const std::string main_js = stored(table().entries[4].path);
  // Kept as a string so it can be joined into an address below. The /./ before it is dropped by
  // the key rules, so the script is found with no fallback line.
  const std::string main_js_path(table().entries[4].path);
  // Index.html shows that keys match case-sensitively, and ./assets/../index.html that .. is not
  // resolved: both miss, print the fallback line and end on the main page. The query and fragment
  // are cut off in either order.
  struct Case {
    std::string address;
    const std::string* body;
    std::string_view mime;
    std::string fallback_line;  // empty: none
  } cases[] = {
      {"corvane://localhost/", &index, "text/html", ""},
      {"corvane://localhost", &index, "text/html", ""},
      {"corvane://localhost/index.html?x=1#top", &index, "text/html", ""},
      {"corvane://localhost/index.html#top?x", &index, "text/html", ""},
      {"corvane://localhost/overlay.html", &overlay, "text/html", ""},
      {"corvane://localhost/overlay", &overlay, "text/html",
       "Asset `overlay` not found; fallback to overlay.html\n"},
      {"corvane://localhost/Index.html", &index, "text/html",
       "Asset `Index.html` not found; fallback to Index.html.html\n"},
      {"corvane://localhost/./assets/../index.html", &index, "text/html",
       "Asset `./assets/../index.html` not found; fallback to ./assets/../index.html.html\n"},
      {"corvane://localhost/." + main_js_path, &main_js, "text/javascript", ""},
      {"corvane://localhost/logo.png", &logo, "image/png", ""},
      {"corvane://localhost/Tarnel-logos_white.png", &logo, "image/png", ""},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    auto asset = serve_asset(table(), c.address);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(asset) << c.address;
    EXPECT_EQ(asset->bytes.view(), *c.body) << c.address;
    EXPECT_EQ(asset->mime_type, c.mime) << c.address;
    EXPECT_EQ(err, c.fallback_line) << c.address;
  }
}

TEST(ServeAsset, OtherOriginsAreNotServed) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(serve_asset(table(), "https://example.com/index.html"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// path.html, then path/index.html, then the main page; a broken stream is a
// missing entry.
TEST(ServeAsset, FallbacksInOrder) {
  const auto& e = table().entries;
  const unsigned char broken[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  // The entries reuse real streams from the generated table under new keys, plus the undecodable
  // bytes used earlier. Each case can therefore tell which fallback served it from the decoded
  // bytes.
  const AssetEntry entries[] = {
      {"/both.html", e[1].stream},         {"/both/index.html", e[3].stream},
      {"/folder/index.html", e[7].stream}, {"/broken.js", broken},
      {"/index.html", e[8].stream},
  };
  AssetTable small{entries, {}};
  // both has both candidates and is served /both.html, so path.html comes before path/index.html.
  // broken.js has an entry whose stream fails to decompress, and it is served the main page like a
  // path with no entry.
  struct Case {
    const char* path;
    std::string_view served_from;
  } cases[] = {
      {"both", "/both.html"},
      {"folder", "/folder/index.html"},
      {"broken.js", "/index.html"},
      {"nowhere", "/index.html"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    auto asset = serve_asset(small, std::string("corvane://localhost/") + c.path);
    // The line always names path.html, even when the bytes come from path/index.html or the main
    // page.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Asset `") + c.path + "` not found; fallback to " + c.path + ".html\n");
    ASSERT_TRUE(asset) << c.path;
    auto expected = decompress(small.find(c.served_from)->stream);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(asset->bytes.view() == expected->view()) << c.path;
  }
}

TEST(ServeAsset, ATableWithoutTheMainPageFailsTheRequest) {
  // Only overlay.html is present, so a miss with no path.html match has no main page to fall back
  // to and the request fails. The fallback line is still printed.
  const AssetEntry only[] = {table().entries[7]};
  AssetTable small{only, {}};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(serve_asset(small, "corvane://localhost/missing.js"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Asset `missing.js` not found; fallback to missing.js.html\n");
  EXPECT_TRUE(serve_asset(small, "corvane://localhost/overlay"));
}

}  // namespace
}  // namespace corvane::shell
