/*
 * Tests minisign key and signature parsing and verification against signatures made by TestKey.
 * The tests cover the prehashed and whole-message forms, CRLF line ends, feeding in pieces through
 * SignatureVerifier, tampered packages, keys and trusted comments, and malformed signature, key
 * and base64 texts. The helpers record a parse failure as a test failure but still return a value,
 * so table loops run every case.
 */
#include "minisign.h"

#include <gtest/gtest.h>

#include "test_signing.h"

namespace corvane::updater {
namespace {

using testing::TestKey;

std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

MinisignPublicKey public_key(const TestKey& k) {
  auto key = parse_public_key(k.public_key_text());
  EXPECT_TRUE(key);
  // A default key stands in after a failed parse, so the caller's verification reports a failure
  // instead of crashing.
  return key.value_or(MinisignPublicKey{});
}

VerifyResult verify_text(const TestKey& k, const std::string& signature_text,
                         const std::string& message) {
  auto sig = parse_signature(signature_text);
  EXPECT_TRUE(sig) << signature_text;
  if (!sig) return VerifyResult::bad_signature;
  return verify_minisign(public_key(k), *sig, bytes_of(message));
}

// 152 characters is the base64 of the whole two-line public key text as configured. Decoding it
// and parsing the result must give back the same key id and key bytes.
TEST(Minisign, ConfiguredKeyIs152Base64Characters) {
  auto k = TestKey::make();
  std::string b64 = k.public_key_base64();
  EXPECT_EQ(b64.size(), 152u);
  auto text = decode_base64(b64);
  ASSERT_TRUE(text);
  auto key = parse_public_key(*text);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key_id, k.id);
  EXPECT_TRUE(std::equal(key->key.begin(), key->key.end(), k.pk));
}

TEST(Minisign, GoodSignaturesPass) {
  auto k = TestKey::make();
  const std::string package = testing::fake_appimage("version 1.0.0");
  EXPECT_EQ(verify_text(k, k.sign_text(package, /*prehashed=*/true), package), VerifyResult::ok);
  EXPECT_EQ(verify_text(k, k.sign_text(package, /*prehashed=*/false), package), VerifyResult::ok);
  // CRLF line ends, as a signature file edited on Windows has them.
  std::string crlf;
  // Puts a carriage return before every newline, turning each line end into CRLF.
  for (char c : k.sign_text(package)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(verify_text(k, crlf, package), VerifyResult::ok);
}

// 100000 bytes in chunks of 4093 makes 24 full chunks and a last one of 1768 bytes. Verifying in
// these pieces must reach ok in both forms, just as whole-message verification does.
TEST(Minisign, PiecewiseMatchesWhole) {
  auto k = TestKey::make();
  std::string package(100000, 'p');
  for (bool prehashed : {true, false}) {
    auto sig = parse_signature(k.sign_text(package, prehashed));
    ASSERT_TRUE(sig);
    SignatureVerifier v(public_key(k), *sig);
    auto all = bytes_of(package);
    for (std::size_t at = 0; at < all.size(); at += 4093) {
      v.update(all.subspan(at, std::min<std::size_t>(4093, all.size() - at)));
    }
    EXPECT_EQ(v.finish(), VerifyResult::ok);
  }
}

TEST(Minisign, TamperedInputsFail) {
  auto k = TestKey::make();
  auto other = TestKey::make();
  auto impostor = TestKey::make_with_id(k.id);
  const std::string package = testing::fake_appimage("version 1.0.0");
  std::string changed = package;
  // Flips the lowest bit of the middle byte, enough to break the package signature.
  changed[changed.size() / 2] ^= 0x01;

  std::string signature = k.sign_text(package);
  // Line 3 is the trusted comment.
  std::string broken_comment = signature;
  // The replaced text is 20 characters long, and only its last digit changes. The package
  // signature still fits, so only the trusted comment check can fail.
  broken_comment.replace(broken_comment.find("timestamp:1700000000"), 20, "timestamp:1700000001");

  struct Case {
    const char* name;
    std::string signature;
    std::string message;
    VerifyResult expected;
  } cases[] = {
      {"changed package byte", signature, changed, VerifyResult::bad_signature},
      {"changed byte, unhashed", k.sign_text(package, false), changed, VerifyResult::bad_signature},
      {"another key's signature", other.sign_text(package), package, VerifyResult::key_mismatch},
      {"another key with the same id", impostor.sign_text(package), package,
       VerifyResult::bad_signature},
      {"broken trusted comment", broken_comment, package, VerifyResult::bad_trusted_comment},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_text(k, c.signature, c.message), c.expected) << c.name;
  }
}

// Both signatures are valid on their own, yet pairing one's package signature with the other's
// trusted comment and global signature yields bad_trusted_comment. The global signature is
// therefore checked against this package signature, not just against its comment.
TEST(Minisign, GlobalSignatureOfAnotherCommentFails) {
  // A trusted comment and global signature copied from another signature of
  // the same key do not fit this package signature.
  auto k = TestKey::make();
  const std::string package = "package";
  auto good = parse_signature(k.sign_text(package));
  // The third argument is the trusted comment text that gets signed.
  auto other = parse_signature(k.sign_text("other", true, "timestamp:2\tfile:other"));
  ASSERT_TRUE(good && other);
  good->trusted_comment = other->trusted_comment;
  good->global_signature = other->global_signature;
  EXPECT_EQ(verify_minisign(public_key(k), *good, bytes_of(package)),
            VerifyResult::bad_trusted_comment);
}

TEST(Minisign, RejectsMalformedTexts) {
  auto k = TestKey::make();
  std::string sig = k.sign_text("x");
  std::string pk = k.public_key_text();
  // Returns line n, counted from 0, without its newline.
  auto line = [](const std::string& text, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i)
      start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  std::string sig_lines[4] = {line(sig, 0), line(sig, 1), line(sig, 2), line(sig, 3)};
  auto join = [](std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts)
      out += p + "\n";
    return out;
  };
  // Both decode to the structure of a signature line: 2 algorithm bytes, 8 id bytes and 64
  // signature bytes. wrong_alg has a valid length under a bad algorithm, while short_sig is one
  // signature byte short.
  std::string wrong_alg = testing::to_base64("Xx" + std::string(8 + 64, 'a'));
  std::string short_sig = testing::to_base64("ED" + std::string(8 + 63, 'a'));

  // Rejected: empty text, a missing fourth line, wrong prefixes on the first and third lines, a
  // bad algorithm, a short signature, a stray non-base64 character, and a fifth line.
  for (const auto& text : {
           std::string(),
           join({sig_lines[0], sig_lines[1], sig_lines[2]}),
           join({"comment: x", sig_lines[1], sig_lines[2], sig_lines[3]}),
           join({sig_lines[0], sig_lines[1], "comment: x", sig_lines[3]}),
           join({sig_lines[0], wrong_alg, sig_lines[2], sig_lines[3]}),
           join({sig_lines[0], short_sig, sig_lines[2], sig_lines[3]}),
           join({sig_lines[0], sig_lines[1] + "!", sig_lines[2], sig_lines[3]}),
           join({sig_lines[0], sig_lines[1], sig_lines[2], sig_lines[3], "extra"}),
       }) {
    EXPECT_FALSE(parse_signature(text)) << text;
  }
  // Key texts rejected: empty, the key line alone, a bad first line, a 42-byte "ED" key line, and
  // a 41-byte line under "Ed".
  for (const auto& text : {
           std::string(),
           join({line(pk, 1)}),
           join({"comment", line(pk, 1)}),
           join({line(pk, 0), testing::to_base64("ED" + std::string(40, 'k'))}),
           join({line(pk, 0), testing::to_base64("Ed" + std::string(39, 'k'))}),
       }) {
    EXPECT_FALSE(parse_public_key(text)) << text;
  }
  EXPECT_FALSE(decode_base64("not base64!"));
  // A trailing newline counts as invalid, so decode_base64 accepts only bare base64.
  EXPECT_FALSE(decode_base64("QUJD\n"));
}

}  // namespace
}  // namespace corvane::updater
