// JSON for scripts: a small value tree (records keep field order, maps sort keys) and the writer
// with two-space indentation, no HTML escaping and a final newline.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/error.h"
#include "cli/io.h"

namespace brindle::cli {

class JValue {
 public:
  enum class Type { kNull, kBool, kInt, kUint, kDouble, kString, kArray, kObject, kRaw };

  JValue() = default;  // null
  JValue(std::nullptr_t) {}
  JValue(bool b) : type_(Type::kBool), b_(b) {}
  JValue(int v) : type_(Type::kInt), i_(v) {}
  JValue(long v) : type_(Type::kInt), i_(v) {}
  JValue(long long v) : type_(Type::kInt), i_(v) {}
  JValue(unsigned v) : type_(Type::kUint), u_(v) {}
  JValue(unsigned long v) : type_(Type::kUint), u_(v) {}
  JValue(unsigned long long v) : type_(Type::kUint), u_(v) {}
  JValue(double v) : type_(Type::kDouble), d_(v) {}
  JValue(std::string s) : type_(Type::kString), s_(std::move(s)) {}
  JValue(std::string_view s) : type_(Type::kString), s_(s) {}
  JValue(const char* s) : type_(Type::kString), s_(s) {}

  static JValue Array() {
    JValue v;
    v.type_ = Type::kArray;
    return v;
  }
  // A record: fields are written in the order they are set.
  static JValue Object() {
    JValue v;
    v.type_ = Type::kObject;
    return v;
  }
  // A map: keys are written sorted by byte order.
  static JValue Map() {
    JValue v;
    v.type_ = Type::kObject;
    v.sorted_ = true;
    return v;
  }
  // Already-encoded JSON text, written as it is (re-indented when it spans containers).
  static JValue Raw(std::string json) {
    JValue v;
    v.type_ = Type::kRaw;
    v.s_ = std::move(json);
    return v;
  }

  JValue& Push(JValue v);                  // arrays
  JValue& Set(std::string key, JValue v);  // records and maps; returns *this
  Type type() const { return type_; }
  const std::vector<JValue>& items() const { return items_; }
  const std::vector<std::pair<std::string, JValue>>& fields() const { return fields_; }
  bool sorted() const { return sorted_; }
  bool boolean() const { return b_; }
  int64_t integer() const { return i_; }
  uint64_t uinteger() const { return u_; }
  double number() const { return d_; }
  const std::string& str() const { return s_; }

 private:
  Type type_ = Type::kNull;
  bool b_ = false;
  bool sorted_ = false;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  std::string s_;
  std::vector<JValue> items_;
  std::vector<std::pair<std::string, JValue>> fields_;
};

// Indented (two spaces) with a final newline, or compact on one line without one.
std::string EncodeJSON(const JValue& v, bool indent = true);
// The two forms of a JSON string the program writes. Both are JSON (RFC 8259) and escape only
// what they must: ", \ and the control characters (\n, \r, \t short, the others as \u00XX).
enum class JSONText {
  // Every report: \b and \f short too, and U+2028, U+2029 and the U+FFFD that stands for invalid
  // UTF-8 escaped, so that the text is also a JavaScript string literal.
  kReports,
  // csv-to-json's output, as it has always been: \b and \f as \u0008 and \u000c, and every other
  // character (U+2028, U+2029, the U+FFFD for invalid UTF-8) as UTF-8.
  kUTF8Text,
};
// A JSON string literal for s (quotes included) in that form; invalid UTF-8 becomes U+FFFD.
void AppendJSONString(std::string& out, std::string_view s, JSONText form = JSONText::kReports);
// A float as encoding/json writes it: shortest round-trip digits, exponent form below 1e-6 and
// from 1e21 on.
std::string JSONNumber(double v);

}  // namespace brindle::cli
