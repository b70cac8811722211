/*
 * Turns a Record into JSON in two forms. The hand-written text form joins pieces for integers,
 * strings and floats, with the keys in the struct's declaration order. An absent optional or a
 * non-finite float is written as null. Floats are written from their shortest round-trip digits,
 * either as a plain decimal that always has a fractional part or in exponent form. The nlohmann
 * value form instead widens floats to double.
 */
#include "record.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace corvane {

void append_json_int(int64_t value, std::string& out) {
  // 24 characters hold any 64-bit integer: at most 19 digits and a sign.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_json_string(std::string_view text, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_json_float(float value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Zero is written apart so that its sign survives as "-0.0".
  if (value == 0.0f) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits, taken apart into sign, digits and exponent.
  char buf[32];
  // Scientific form with no precision gives the shortest digits that read back to the same float,
  // e.g. 1234.5f gives "1.2345e+03", so digits "12345" and exponent 3.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  if (negative) out += '-';
  // The plain form is used for exponents -6 to 12. Digits "12345" with exponent 3 give "1234.5",
  // "5" with exponent 2 gives "500.0", and "25" with exponent -3 gives "0.0025".
  if (exponent >= -6 && exponent < 13) {
    if (exponent >= 0) {
      auto int_len = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len);
      }
    } else {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
  } else {
    // Outside that range, 1.5e13f gives "1.5e13" and 1e-7f gives "1e-7".
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    append_json_int(exponent, out);
  }
}

namespace {

template <class T>
void append_optional_int(const std::optional<T>& v, std::string& out) {
  if (v) {
    append_json_int(*v, out);
  } else {
    out += "null";
  }
}

void append_optional_float(const std::optional<float>& v, std::string& out) {
  if (v) {
    append_json_float(*v, out);
  } else {
    out += "null";
  }
}

nlohmann::json optional_float_value(const std::optional<float>& v) {
  // Non-finite floats become null, as in the text form.
  if (!v || !std::isfinite(*v)) return nullptr;
  return static_cast<double>(*v);
}

}  // namespace

void serialize_record_json(const Record& r, std::string& out) {
  out += "{\"id\":";
  append_json_int(r.id, out);
  out += ",\"track\":";
  append_json_string(r.track, out);
  out += ",\"target_time\":";
  append_json_int(r.target_time, out);
  out += ",\"best_time\":";
  append_optional_int(r.best_time, out);
  out += ",\"car\":";
  append_json_string(r.car, out);
  out += ",\"target_diff_percent\":";
  append_optional_float(r.target_diff_percent, out);
  out += ",\"goal_percent\":";
  append_optional_float(r.goal_percent, out);
  out += ",\"goal_time\":";
  append_optional_int(r.goal_time, out);
  out += '}';
}

nlohmann::json record_to_value(const Record& r) {
  // nlohmann::json keeps object members in a std::map: byte order of the keys.
  nlohmann::json v = nlohmann::json::object();
  v["id"] = r.id;
  v["track"] = r.track;
  v["target_time"] = r.target_time;
  v["best_time"] = r.best_time ? nlohmann::json(*r.best_time) : nlohmann::json(nullptr);
  v["car"] = r.car;
  v["target_diff_percent"] = optional_float_value(r.target_diff_percent);
  v["goal_percent"] = optional_float_value(r.goal_percent);
  v["goal_time"] = r.goal_time ? nlohmann::json(*r.goal_time) : nlohmann::json(nullptr);
  return v;
}

}  // namespace corvane
