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

namespace {

// Bytes a JSON string can take as they are: printable ASCII other than '"' and '\\'.
struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    for (int i = 0; i < 256; ++i) plain[i] = i >= 0x20 && i < 0x80 && i != '"' && i != '\\';
  }
};
constexpr PlainTable kPlain;

}  // namespace

// Flattened: csv-to-json spends a quarter of its time here, and without it the compiler keeps the
// string's one-byte appends as calls (7 % more instructions on a plain table).
[[gnu::flatten]] void AppendJSONString(std::string& out, std::string_view s, JSONText form) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool reports = form == JSONText::kReports;
  out += '"';
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Copy runs of plain ASCII in one go.
    size_t j = i;
    while (j < n && kPlain.plain[b[j]]) ++j;
    out.append(s.data() + i, j - i);
    i = j;
    if (i >= n) break;
    unsigned char c = b[i];
    if (c >= 0x80) {
      size_t len;
      char32_t r = DecodeRune(s, i, &len);
      if (reports && (r == 0x2028 || r == 0x2029)) {
        out += r == 0x2028 ? "\\u2028" : "\\u2029";
      } else if (r == 0xFFFD && len == 1) {
        out += reports ? "\\ufffd" : "\xEF\xBF\xBD";
      } else {
        out.append(s.data() + i, len);
      }
      i += len;
      continue;
    }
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
      case '\f':
        if (reports) {
          out += c == '\b' ? "\\b" : "\\f";
          break;
        }
        [[fallthrough]];
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    ++i;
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

}  // namespace brindle::cli
