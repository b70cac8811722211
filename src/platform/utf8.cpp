/*
 * Decodes UTF-8 one code point at a time in next_utf8, which for_each_utf8 drives over a whole
 * string while the public converters collect what it yields; append_utf8 encodes the other way.
 * Both directions refuse malformed input outright, so each converter returns either the whole
 * result or nothing.
 */
#include "utf8.h"

namespace corvane::platform {

namespace {

// Above U+10FFFF, so it can never be a decoded code point and serves as the failure mark.
constexpr char32_t kInvalid = 0xFFFFFFFF;

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// The code point that starts at `p`, advancing `p` past it; kInvalid for a malformed sequence.
char32_t next_utf8(const unsigned char*& p, const unsigned char* end) {
  const unsigned char c = *p;
  if (c < 0x80) {
    ++p;
    return c;
  }
  int extra;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  char32_t value;
  // C0 and C1 are left out because any two-byte form they start would be overlong, and leads above
  // F4 would start values beyond U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    value = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return kInvalid;
  }
  // There must be `extra` bytes after the lead. The second byte's narrowed bounds catch overlong,
  // surrogate and too-large forms that the continuation test alone would pass.
  if (end - p <= extra || p[1] < lo || p[1] > hi) return kInvalid;
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return kInvalid;
    // Six payload bits per continuation byte: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
    value = (value << 6) | (p[i] & 0x3F);
  }
  p += extra + 1;
  return value;
}

bool append_utf8(char32_t c, std::string& out) {
  if (c > 0x10FFFF || is_surrogate(c)) return false;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return true;
}

// Calls `each` with every code point of the UTF-8 text; false at the first malformed sequence.
template <typename Each>
bool for_each_utf8(std::string_view text, Each each) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  // On a valid sequence next_utf8 always moves `p` forward, and an invalid one returns at once, so
  // the loop ends.
  while (p < end) {
    const char32_t c = next_utf8(p, end);
    if (c == kInvalid) return false;
    each(c);
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  return for_each_utf8(text, [](char32_t) {});
}

std::optional<std::u32string> utf8_to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  if (!for_each_utf8(text, [&](char32_t c) { out += c; })) return std::nullopt;
  return out;
}

std::optional<std::string> code_points_to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) {
    if (!append_utf8(c, out)) return std::nullopt;
  }
  return out;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());  // never more UTF-16 units than UTF-8 bytes
  const bool valid = for_each_utf8(text, [&](char32_t c) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // U+1F600 becomes 0xF600 here, then D800|0x3D = D83D and DC00|0x200 = DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (c >> 10));
      out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
  });
  if (!valid) return std::nullopt;
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate needs a low one right after it; D83D DE00 combines to 0x10000 + 0xF400 +
    // 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (!append_utf8(c, out)) return std::nullopt;  // a lone low surrogate
  }
  return out;
}

}  // namespace corvane::platform
