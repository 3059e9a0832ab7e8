/*
 * Turns a JValue tree into JSON text. EncodeJSON walks the tree through the recursive encode,
 * which appends to one shared string and hands strings and object keys to AppendJSONString and
 * doubles to JSONNumber. WriteJSON builds the whole text in memory before the sink sees a byte, so
 * its one Write receives a complete document.
 */
#include "cli/json_out.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/strings.h"

namespace brindle::cli {

JValue& JValue::Push(JValue v) {
  items_.push_back(std::move(v));
  return *this;
}

// Appends without looking for an equal key, so a key set twice is written twice.
JValue& JValue::Set(std::string key, JValue v) {
  fields_.emplace_back(std::move(key), std::move(v));
  return *this;
}

void AppendJSONString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Copy runs of plain ASCII in one go.
    size_t j = i;
    while (j < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[j]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++j;
    }
    out.append(s.data() + i, j - i);
    i = j;
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          // Other control bytes get the four-digit form, one hex digit per half of the byte: 0x1F
          // gives 1 and f.
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
      }
      ++i;
      continue;
    }
    size_t len;
    char32_t r = DecodeRune(s, i, &len);
    if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else if (r == 0xFFFD && len == 1) {
      // A length of 1 marks a byte that does not decode; a real U+FFFD takes three bytes in UTF-8
      // and is copied below as it is.
      out += "\\ufffd";
    } else {
      out.append(s.data() + i, len);
    }
    i += len;
  }
  out += '"';
}

std::string JSONNumber(double v) {
  // JSON has no spelling for these values.
  if (std::isnan(v) || std::isinf(v)) return "null";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  double a = std::fabs(v);
  char buf[64];
  if (a < 1e-6 || a >= 1e21) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // e-07 -> e-7
    size_t e = s.find('e');
    // to_chars pads the exponent to two digits. For 1e-07 the character at e + 2 is the 0 and goes
    // away; for 1e+21 it is 2 and stays.
    if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0') s.erase(e + 2, 1);
    return s;
  }
  // Fixed notation in this range stays short enough for buf: below 1e21 there are at most 21
  // digits before the point.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

namespace {

void encode(std::string& out, const JValue& v, bool indent, int depth) {
  auto newline = [&](int d) {
    if (!indent) return;
    out += '\n';
    out.append(static_cast<size_t>(d) * 2, ' ');
  };
  switch (v.type()) {
    case JValue::Type::kNull:
      out += "null";
      break;
    case JValue::Type::kBool:
      out += v.boolean() ? "true" : "false";
      break;
    case JValue::Type::kInt:
      out += std::to_string(v.integer());
      break;
    case JValue::Type::kUint:
      out += std::to_string(v.uinteger());
      break;
    case JValue::Type::kDouble:
      out += JSONNumber(v.number());
      break;
    case JValue::Type::kString:
      AppendJSONString(out, v.str());
      break;
    case JValue::Type::kRaw:
      out += v.str();
      break;
    case JValue::Type::kArray: {
      // Without this early exit an indented empty array would be split over two lines.
      if (v.items().empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v.items()) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        encode(out, item, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      break;
    }
    case JValue::Type::kObject: {
      if (v.fields().empty()) {
        out += "{}";
        break;
      }
      // Sorting pointers leaves the const tree in its own order and copies no values. The stable
      // sort keeps equal keys in the order they were set.
      std::vector<const std::pair<std::string, JValue>*> fields;
      fields.reserve(v.fields().size());
      for (const auto& f : v.fields()) fields.push_back(&f);
      if (v.sorted()) {
        std::stable_sort(fields.begin(), fields.end(),
                         [](const auto* a, const auto* b) { return a->first < b->first; });
      }
      out += '{';
      bool first = true;
      for (const auto* f : fields) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        AppendJSONString(out, f->first);
        out += indent ? ": " : ":";
        encode(out, f->second, indent, depth + 1);
      }
      newline(depth);
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string EncodeJSON(const JValue& v, bool indent) {
  std::string out;
  encode(out, v, indent, 0);
  if (indent) out += '\n';
  return out;
}

Status WriteJSON(Sink& w, const JValue& v) { return w.Write(EncodeJSON(v, true)); }

}  // namespace brindle::cli
