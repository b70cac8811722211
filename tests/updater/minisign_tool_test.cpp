// The verifier against keys and signatures that the minisign tool itself wrote (see
// minisign/README.md), so that a misreading shared with the tests' own signer cannot pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "minisign.h"
#include "test_signing.h"

namespace corvane::updater {
namespace {

// A missing file reads as empty, which no test accepts.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(MINISIGN_FIXTURES) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string line(const std::string& text, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i)
    start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// `text` with its line `n` replaced.
std::string with_line(const std::string& text, int n, const std::string& replacement) {
  std::string out;
  for (int i = 0; i < 4; ++i)
    out += (i == n ? replacement : line(text, i)) + "\n";
  return out;
}

// A base64 line with its decoded bytes changed by `change`.
template <typename Change>
std::string altered(const std::string& base64_line, Change change) {
  auto raw = decode_base64(base64_line);
  EXPECT_TRUE(raw);
  if (!raw) return base64_line;
  change(*raw);
  return testing::to_base64(*raw);
}

std::string flip_bit(const std::string& base64_line, std::size_t at) {
  return altered(base64_line, [at](std::string& raw) { raw.at(at) ^= 0x01; });
}

VerifyResult verify(const std::string& key_text, const std::string& signature_text,
                    const std::string& package) {
  auto key = parse_public_key(key_text);
  auto signature = parse_signature(signature_text);
  EXPECT_TRUE(key && signature);
  if (!key || !signature) return VerifyResult::bad_signature;
  return verify_minisign(*key, *signature, bytes_of(package));
}

const std::string kPackage = fixture("package");
const std::string kKey = fixture("corvane.pub");
const std::string kOtherKey = fixture("other.pub");

struct Form {
  const char* file;
  bool prehashed;
};
constexpr Form kForms[] = {{"package.minisig", true}, {"package.legacy.minisig", false}};

TEST(MinisignTool, ReadsTheKeyAsTheToolNamesIt) {
  auto key = parse_public_key(kKey);
  ASSERT_TRUE(key);
  // The tool prints the id as a little-endian number.
  std::string printed;
  for (auto it = key->key_id.rbegin(); it != key->key_id.rend(); ++it) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", *it);
    printed += hex;
  }
  EXPECT_EQ(line(kKey, 0), "untrusted comment: minisign public key " + printed);
  // Configured as the build takes it: the base64 of the whole two-line text.
  const std::string configured = testing::to_base64(kKey);
  EXPECT_EQ(configured.size(), 152u);
  auto text = decode_base64(configured);
  ASSERT_TRUE(text);
  auto again = parse_public_key(*text);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->key, key->key);
}

TEST(MinisignTool, AcceptsBothFormsWithTheirTrustedComments) {
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.file);
    const std::string text = fixture(form.file);
    auto signature = parse_signature(text);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->prehashed, form.prehashed);
    EXPECT_EQ("trusted comment: " + signature->trusted_comment, line(text, 2));
    EXPECT_EQ(verify(kKey, text, kPackage), VerifyResult::ok);
    // Fed in pieces, as a download arrives.
    auto key = parse_public_key(kKey);
    ASSERT_TRUE(key);
    SignatureVerifier verifier(*key, *signature);
    auto all = bytes_of(kPackage);
    for (std::size_t at = 0; at < all.size(); at += 5)
      verifier.update(all.subspan(at, std::min<std::size_t>(5, all.size() - at)));
    EXPECT_EQ(verifier.finish(), VerifyResult::ok);
  }
}

TEST(MinisignTool, RefusesAlteredCopies) {
  std::string package = kPackage;
  package[3] ^= 0x20;
  // The other key's own bytes under this key's id.
  const std::string impostor_key =
      line(kOtherKey, 0) + "\n" +
      altered(line(kOtherKey, 1),
              [](std::string& raw) {
                raw.replace(2, 8, decode_base64(line(kKey, 1)).value().substr(2, 8));
              }) +
      "\n";
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.file);
    const std::string text = fixture(form.file);
    std::string comment = line(text, 2);
    comment.back() ^= 0x01;
    struct Case {
      const char* name;
      std::string key;
      std::string signature;
      std::string package;
      VerifyResult expected;
    } cases[] = {
        {"altered package", kKey, text, package, VerifyResult::bad_signature},
        {"package cut short", kKey, text, kPackage.substr(0, kPackage.size() - 1),
         VerifyResult::bad_signature},
        // Byte 10 is the first of the signature, past the algorithm and the key id.
        {"altered signature", kKey, with_line(text, 1, flip_bit(line(text, 1), 10)), kPackage,
         VerifyResult::bad_signature},
        // The one form read as the other: "ED" and "Ed" sign different messages.
        {"form changed", kKey,
         with_line(text, 1,
                   altered(line(text, 1),
                           [&](std::string& raw) { raw[1] = form.prehashed ? 'd' : 'D'; })),
         kPackage, VerifyResult::bad_signature},
        {"altered trusted comment", kKey, with_line(text, 2, comment), kPackage,
         VerifyResult::bad_trusted_comment},
        {"altered global signature", kKey, with_line(text, 3, flip_bit(line(text, 3), 0)), kPackage,
         VerifyResult::bad_trusted_comment},
        {"another key", kOtherKey, text, kPackage, VerifyResult::key_mismatch},
        {"another key under this key's id", impostor_key, text, kPackage,
         VerifyResult::bad_signature},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(verify(c.key, c.signature, c.package), c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::updater
