/*
 * Parses minisign public keys and signatures with libsodium and checks files against them. Both
 * texts are split into lines and their base64 lines decoded, then fixed-length fields are copied
 * out at set offsets: two algorithm bytes, an eight-byte key id, then the key or the signature.
 * SignatureVerifier takes the package in pieces; for the prehashed form it feeds a BLAKE2b-512
 * hash, and otherwise it buffers the whole file. finish then checks the key id, the package
 * signature and the global signature, in that order. verify_minisign runs the same steps over a
 * buffer already held in memory.
 */
#include "minisign.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace corvane::updater {
namespace {

// Line prefixes that the parsers require on the comment lines; only the trusted comment's text
// after its prefix is kept.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // If this throws, call_once leaves the flag unset, so the next caller tries the setup again.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  });
}

// Splits into lines, dropping one final line break and any CR before a LF.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // Example: "a\r\nb\n" gives "a" and "b"; "a\n\n" gives "a" and an empty line; an empty text
  // gives one empty line.
  if (text.ends_with('\n')) text.remove_suffix(1);
  for (;;) {
    auto pos = text.find('\n');
    std::string_view line = text.substr(0, pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (pos == std::string_view::npos) return lines;
    text.remove_prefix(pos + 1);
  }
}

// Copies exactly N bytes from `offset`; callers check the decoded length before calling it.
template <std::size_t N>
void copy_to(std::array<unsigned char, N>& out, const std::string& from, std::size_t offset) {
  std::memcpy(out.data(), from.data() + offset, N);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  ensure_sodium();
  // Each 4 characters yield at most 3 bytes, plus room for an unpadded tail; a 44-character line
  // gets 36 bytes of room.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::optional<MinisignPublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return std::nullopt;
  auto raw = decode_base64(lines[1]);
  // A key line decodes to 2 + 8 + 32 = 42 bytes, and its algorithm bytes must be "Ed".
  if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || raw->compare(0, 2, "Ed") != 0) {
    return std::nullopt;
  }
  MinisignPublicKey key;
  copy_to(key.key_id, *raw, 2);
  // Offset 10 skips the 2 algorithm bytes and the 8 key-id bytes.
  copy_to(key.key, *raw, 10);
  return key;
}

std::optional<MinisignSignature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::nullopt;
  }
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // A signature line decodes to 2 + 8 + 64 = 74 bytes; the global signature line decodes to 64
  // bytes.
  if (!raw || raw->size() != 2 + 8 + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return std::nullopt;
  }
  MinisignSignature sig;
  // "ED" marks a signature over the file's hash, "Ed" one over the file itself; anything else is
  // rejected.
  if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") == 0) {
    sig.prehashed = false;
  } else {
    return std::nullopt;
  }
  copy_to(sig.key_id, *raw, 2);
  copy_to(sig.signature, *raw, 10);
  sig.trusted_comment = lines[2].substr(kTrusted.size());
  copy_to(sig.global_signature, *global, 0);
  return sig;
}

SignatureVerifier::SignatureVerifier(const MinisignPublicKey& key,
                                     const MinisignSignature& signature)
    : key_(key), signature_(signature) {
  ensure_sodium();
  // The hash state is set up only for the prehashed form, with the 64-byte output length that
  // finish reads back.
  if (signature_.prehashed)
    crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void SignatureVerifier::update(std::span<const unsigned char> bytes) {
  if (signature_.prehashed) {
    crypto_generichash_update(&hash_, bytes.data(), bytes.size());
  } else {
    whole_.insert(whole_.end(), bytes.begin(), bytes.end());
  }
}

VerifyResult SignatureVerifier::finish() {
  // Key ids are compared first, so a signature from another key reports key_mismatch rather than
  // bad_signature.
  if (!key_matches()) return VerifyResult::key_mismatch;
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  // Defaults to the buffered file; in the prehashed form the buffer stays empty and is replaced by
  // the 64-byte digest.
  std::span<const unsigned char> message = whole_;
  if (signature_.prehashed) {
    crypto_generichash_final(&hash_, digest.data(), digest.size());
    message = digest;
  }
  if (crypto_sign_verify_detached(signature_.signature.data(), message.data(), message.size(),
                                  key_.key.data()) != 0) {
    return VerifyResult::bad_signature;
  }
  // The global signature covers the package signature and the trusted comment.
  std::vector<unsigned char> global(signature_.signature.begin(), signature_.signature.end());
  global.insert(global.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
  if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(), global.size(),
                                  key_.key.data()) != 0) {
    return VerifyResult::bad_trusted_comment;
  }
  return VerifyResult::ok;
}

VerifyResult verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const unsigned char> message) {
  SignatureVerifier verifier(key, signature);
  verifier.update(message);
  return verifier.finish();
}

}  // namespace corvane::updater
