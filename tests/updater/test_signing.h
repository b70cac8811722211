#pragma once

#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "minisign.h"

namespace corvane::updater::testing {

std::string to_base64(std::string_view bytes);

// A minisign key pair made for a test, writing the same texts as the minisign tool.
struct TestKey {
  KeyId id{};
  unsigned char pk[crypto_sign_PUBLICKEYBYTES]{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES]{};

  static TestKey make();
  // Another key pair that claims the same key id.
  static TestKey make_with_id(const KeyId& id);

  std::string public_key_text() const;
  std::string public_key_base64() const { return to_base64(public_key_text()); }

  std::string sign_text(
      std::string_view message, bool prehashed = true,
      const std::string& trusted_comment = "timestamp:1700000000\tfile:Corvane.AppImage") const;
  std::string sign_base64(std::string_view message, bool prehashed = true) const {
    return to_base64(sign_text(message, prehashed));
  }
};

// A minimal type-2 AppImage header followed by `payload`.
std::string fake_appimage(std::string_view payload);

}  // namespace corvane::updater::testing
