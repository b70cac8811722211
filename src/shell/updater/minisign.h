#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

namespace corvane::updater {

using KeyId = std::array<unsigned char, 8>;

// The key line of a minisign public key (algorithm "Ed").
struct MinisignPublicKey {
  KeyId key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// A minisign signature: the package's signature and the global signature over
// it and the trusted comment.
struct MinisignSignature {
  bool prehashed = true;  // "ED": BLAKE2b-512 of the file is signed; "Ed": the file itself
  KeyId key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// Standard base64 of the whole text; nothing on any stray character.
std::optional<std::string> decode_base64(std::string_view text);

// The two-line public-key text ("untrusted comment: ..." and the key line).
std::optional<MinisignPublicKey> parse_public_key(std::string_view text);
// The four-line signature text.
std::optional<MinisignSignature> parse_signature(std::string_view text);

enum class VerifyResult {
  ok,
  key_mismatch,         // signed by a key with another id
  bad_signature,        // the package does not match the signature
  bad_trusted_comment,  // the trusted comment or the global signature was changed
};

// Checks a package fed to it in pieces, so a download need not be held in memory
// (except for the legacy unhashed form, which signs the whole file).
class SignatureVerifier {
 public:
  SignatureVerifier(const MinisignPublicKey& key, const MinisignSignature& signature);
  SignatureVerifier(const SignatureVerifier&) = delete;
  SignatureVerifier& operator=(const SignatureVerifier&) = delete;

  bool key_matches() const { return key_.key_id == signature_.key_id; }
  void update(std::span<const unsigned char> bytes);
  // Once, after the last piece.
  VerifyResult finish();

 private:
  MinisignPublicKey key_;
  MinisignSignature signature_;
  crypto_generichash_state hash_{};
  std::vector<unsigned char> whole_;
};

VerifyResult verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const unsigned char> message);

}  // namespace corvane::updater
