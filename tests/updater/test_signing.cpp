/*
 * Builds minisign-format public key and signature texts with libsodium, for updater tests.
 * TestKey::make draws a random key id and passes it to make_with_id, which generates the Ed25519
 * pair. public_key_text and sign_text put a two-letter tag, the id and the key or signature bytes
 * into one blob and encode it with to_base64. fake_appimage builds a file body that starts with a
 * fixed header.
 */
#include "test_signing.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace corvane::updater::testing {

std::string to_base64(std::string_view bytes) {
  // sodium_init returns 1 instead of failing when libsodium is already set up, so each entry point
  // can call it again.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  // The encoded length counts a terminating zero, so 3 input bytes give a 5-character buffer; the
  // resize below trims it to the 4 base64 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

TestKey TestKey::make() {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  KeyId id;
  randombytes_buf(id.data(), id.size());
  return make_with_id(id);
}

TestKey TestKey::make_with_id(const KeyId& id) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  TestKey k;
  k.id = id;
  crypto_sign_keypair(k.pk, k.sk);
  return k;
}

std::string TestKey::public_key_text() const {
  char hex[17];
  // minisign shows the id as a little-endian number.
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X%02X%02X", id[7], id[6], id[5], id[4],
                id[3], id[2], id[1], id[0]);
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(id.data()), id.size());
  raw.append(reinterpret_cast<const char*>(pk), sizeof pk);
  return std::string("untrusted comment: minisign public key ") + hex + "\n" + to_base64(raw) +
         "\n";
}

std::string TestKey::sign_text(std::string_view message, bool prehashed,
                               const std::string& trusted_comment) const {
  unsigned char digest[crypto_generichash_BYTES_MAX];
  const unsigned char* signed_bytes = reinterpret_cast<const unsigned char*>(message.data());
  std::size_t signed_size = message.size();
  if (prehashed) {
    // In prehashed mode the key signs the 64-byte BLAKE2b digest of the message instead of the
    // message itself, and the blob below is tagged "ED" instead of "Ed".
    crypto_generichash(digest, sizeof digest, signed_bytes, signed_size, nullptr, 0);
    signed_bytes = digest;
    signed_size = sizeof digest;
  }
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, signed_bytes, signed_size, sk);

  std::string raw = prehashed ? "ED" : "Ed";
  raw.append(reinterpret_cast<const char*>(id.data()), id.size());
  raw.append(reinterpret_cast<const char*>(sig), sizeof sig);

  // The global signature covers the first signature's bytes followed by the trusted comment, so an
  // edited comment fails it even when the file signature still holds.
  std::string global_input(reinterpret_cast<const char*>(sig), sizeof sig);
  global_input += trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), sk);

  return "untrusted comment: signature from minisign secret key\n" + to_base64(raw) +
         "\ntrusted comment: " + trusted_comment + "\n" +
         to_base64(std::string_view(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
}

std::string fake_appimage(std::string_view payload) {
  // The explicit length 11 keeps the zero byte inside the string, and splitting the literal stops
  // each hex escape from swallowing the letters that follow.
  std::string file(
      "\x7f"
      "ELF\x02\x01\x01\x00"
      "AI\x02",
      11);
  file.resize(16, '\0');
  file += payload;
  return file;
}

}  // namespace corvane::updater::testing
