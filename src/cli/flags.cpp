#include "cli/flags.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/format.h"
#include "cli/strings.h"

namespace brindle::cli {

namespace {

const char* kParseError = "parse error";
const char* kRangeError = "value out of range";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores may only stand between digits, or between a base prefix and a digit.
bool underscoreOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

std::vector<std::string> splitNames(std::string_view names) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = names.find(',', start);
    std::string_view part = names.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    out.emplace_back(TrimSpace(part));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return Errorf("%s", kParseError);
}


Result<int64_t> ParseInt(std::string_view s0) {
  std::string_view s = s0;
  if (s.empty()) return Errorf("%s", kParseError);
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
      if (s.empty()) return 0;
    }
  }
  if (s.empty()) return Errorf("%s", kParseError);
  bool underscores = false;
  uint64_t n = 0;
  const uint64_t limit = neg ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
  for (char c : s) {
    int d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = lower(c) - 'a' + 10;
    } else {
      return Errorf("%s", kParseError);
    }
    if (d >= base) return Errorf("%s", kParseError);
    if (n > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return Errorf("%s", kRangeError);
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (underscores && !underscoreOK(s0)) return Errorf("%s", kParseError);
  if (neg) return n == (uint64_t(1) << 63) ? INT64_MIN : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

Result<double> ParseFloat(std::string_view s0) {
  std::string_view s = s0;
  if (s.empty()) return Errorf("%s", kParseError);
  // Infinity and not-a-number spellings.
  {
    std::string_view t = s;
    bool neg = false;
    bool sign = false;
    if (t[0] == '+' || t[0] == '-') {
      neg = t[0] == '-';
      sign = true;
      t.remove_prefix(1);
    }
    std::string l = ToLowerASCII(t);
    if (l == "inf" || l == "infinity") return neg ? -HUGE_VAL : HUGE_VAL;
    if (l == "nan" && !sign) return std::nan("");
  }
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  bool hex = false;
  if (i + 1 < s.size() && s[i] == '0' && lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  bool sawDigits = false, sawDot = false, underscores = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      if (sawDot) break;
      sawDot = true;
    } else if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      sawDigits = true;
    } else {
      break;
    }
  }
  if (!sawDigits) return Errorf("%s", kParseError);
  if (i < s.size() && lower(s[i]) == (hex ? 'p' : 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool expDigits = false;
    for (; i < s.size(); ++i) {
      if (s[i] >= '0' && s[i] <= '9') expDigits = true;
      else if (s[i] == '_') underscores = true;
      else break;
    }
    if (!expDigits) return Errorf("%s", kParseError);
  } else if (hex) {
    return Errorf("%s", kParseError);  // a hexadecimal mantissa needs a p exponent
  }
  if (i != s.size()) return Errorf("%s", kParseError);
  if (underscores && !underscoreOK(s0)) return Errorf("%s", kParseError);
  std::string clean;
  clean.reserve(s.size());
  for (char c : s) {
    if (c != '_') clean += c;
  }
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return Errorf("%s", kParseError);
  if (std::isinf(v)) return Errorf("%s", kRangeError);
  return v;
}

Result<int64_t> ParseSize(std::string_view text) {
  auto bad = [&]() { return Errorf("%s is not a size (try 200KB or 25MB)", Quote(text).c_str()); };
  std::string t = ToUpperASCII(TrimSpace(text));
  if (t.size() > 1 && t.size() >= 2 && t.compare(t.size() - 2, 2, "IB") == 0) t.resize(t.size() - 2);
  static const struct {
    const char* suffix;
    double mult;
  } kSuffixes[] = {
      {"TB", 1099511627776.0}, {"GB", 1073741824.0}, {"MB", 1048576.0}, {"KB", 1024.0},
      {"T", 1099511627776.0},  {"G", 1073741824.0},  {"M", 1048576.0},  {"K", 1024.0},
      {"B", 1.0},
  };
  double mult = 1;
  for (const auto& s : kSuffixes) {
    std::string_view suf = s.suffix;
    if (t.size() >= suf.size() && t.compare(t.size() - suf.size(), suf.size(), suf) == 0) {
      t.resize(t.size() - suf.size());
      t = std::string(TrimSpace(t));
      mult = s.mult;
      break;
    }
  }
  auto v = ParseFloat(t);
  if (!v || std::isnan(*v) || std::isinf(*v) || *v < 0) return bad();
  double bytes = std::round(*v * mult);
  if (!(bytes < 9223372036854775808.0)) return bad();
  return static_cast<int64_t>(bytes);
}

std::string FormatSize(int64_t n) {
  if (n < 0) return "-" + FormatSize(-n);
  if (n < 1024) return Format("%lld B", static_cast<long long>(n));
  static const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(n) / 1024;
  int unit = 0;
  while (v >= 1024 && unit < 3) {
    v /= 1024;
    ++unit;
  }
  if (v < 10) return Format("%.2f %s", v, kUnits[unit]);
  if (v < 100) return Format("%.1f %s", v, kUnits[unit]);
  return Format("%.0f %s", v, kUnits[unit]);
}

std::string FlagMessage(const std::string& msg) {
  static const std::string kUndefined = "flag provided but not defined: ";
  static const std::string kInvalid = "invalid value ";
  if (msg.rfind(kUndefined, 0) == 0) return "unknown flag " + msg.substr(kUndefined.size());
  if (msg.rfind(kInvalid, 0) == 0) return "bad value " + msg.substr(kInvalid.size());
  return msg;
}

Flags::Def& Flags::add(std::string_view names, std::string_view usage, std::string def, std::string kind) {
  auto d = std::make_unique<Def>();
  d->flag.names = splitNames(names);
  std::string u(usage);
  size_t a = u.find('`');
  if (a != std::string::npos) {
    size_t b = u.find('`', a + 1);
    if (b != std::string::npos) {
      d->flag.meta = u.substr(a + 1, b - a - 1);
      u = u.substr(0, a) + d->flag.meta + u.substr(b + 1);
    }
  }
  d->flag.usage = std::move(u);
  d->flag.def = std::move(def);
  d->flag.kind = std::move(kind);
  d->boolean = d->flag.kind == "bool";
  for (const auto& n : d->flag.names) {
    if (find(n) != nullptr) {
      std::fprintf(stderr, "brindle: flag redefined: %s\n", n.c_str());
      std::abort();
    }
  }
  defs_.push_back(std::move(d));
  return *defs_.back();
}

void Flags::fix(std::string_view meta) {
  if (!defs_.empty() && defs_.back()->flag.meta.empty()) defs_.back()->flag.meta = std::string(meta);
}

void Flags::Choices(std::vector<std::string> values) {
  if (!defs_.empty()) defs_.back()->flag.choices = std::move(values);
}

std::string* Flags::String(std::string_view names, std::string def, std::string_view usage) {
  strings_.push_back(def);
  Def& d = add(names, usage, def, "text");
  d.target = &strings_.back();
  fix("text");
  return &strings_.back();
}

int64_t* Flags::Int(std::string_view names, int64_t def, std::string_view usage) {
  ints_.push_back(def);
  Def& d = add(names, usage, Format("%lld", static_cast<long long>(def)), "int");
  d.target = &ints_.back();
  fix("n");
  return &ints_.back();
}

double* Flags::Float(std::string_view names, double def, std::string_view usage) {
  floats_.push_back(def);
  Def& d = add(names, usage, FormatG(def), "num");
  d.target = &floats_.back();
  fix("n");
  return &floats_.back();
}

bool* Flags::Bool(std::string_view names, std::string_view usage) {
  bools_.push_back(false);
  Def& d = add(names, usage, "", "bool");
  d.target = &bools_.back();
  return &bools_.back();
}

int64_t* Flags::Size(std::string_view names, std::string_view def, std::string_view usage) {
  int64_t v = 0;
  if (!def.empty()) {
    auto parsed = ParseSize(def);
    if (!parsed) {
      std::fprintf(stderr, "brindle: bad size default %s\n", std::string(def).c_str());
      std::abort();
    }
    v = *parsed;
  }
  ints_.push_back(v);
  Def& d = add(names, usage, std::string(def), "size");
  d.target = &ints_.back();
  d.isSize = true;
  fix("size");
  return &ints_.back();
}

Flags::Def* Flags::find(std::string_view name) {
  for (auto& d : defs_) {
    for (const auto& n : d->flag.names) {
      if (n == name) return d.get();
    }
  }
  return nullptr;
}

const Flags::Def* Flags::find(std::string_view name) const {
  return const_cast<Flags*>(this)->find(name);
}

bool Flags::Given(std::string_view name) const {
  const Def* d = find(name);
  return d != nullptr && d->given;
}

Result<std::optional<FlagToken>> NextFlag(const std::vector<std::string>& args, size_t& i) {
  const std::string& s = args[i];
  if (s.size() < 2 || s[0] != '-') return std::nullopt;
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {
      ++i;
      return std::nullopt;
    }
  }
  FlagToken t;
  t.name = s.substr(minuses);
  if (t.name.empty() || t.name[0] == '-' || t.name[0] == '=') return Errorf("bad flag syntax: %s", s.c_str());
  ++i;
  size_t eq = t.name.find('=', 1);
  if (eq != std::string::npos) {
    t.value = t.name.substr(eq + 1);
    t.hasValue = true;
    t.name.resize(eq);
  }
  return t;
}

Status TakeValue(FlagToken& t, const std::vector<std::string>& args, size_t& i) {
  if (!t.hasValue && i < args.size()) {
    t.value = args[i++];
    t.hasValue = true;
  }
  if (!t.hasValue) return Errorf("flag needs an argument: -%s", t.name.c_str());
  return {};
}

Result<bool> Flags::parseOne(const std::vector<std::string>& args, size_t& i) {
  auto next = NextFlag(args, i);
  if (!next) return Fail(next.error());
  if (!*next) return false;
  FlagToken& t = **next;
  const std::string& name = t.name;
  std::string& value = t.value;
  Def* d = find(name);
  if (d == nullptr) {
    if (name == "help" || name == "h") return Fail(Error::Help());
    return Errorf("flag provided but not defined: -%s", name.c_str());
  }
  if (d->boolean) {
    bool v = true;
    if (t.hasValue) {
      auto b = ParseBool(value);
      if (!b) {
        return Errorf("invalid boolean value %s for -%s: %s", Quote(value).c_str(), name.c_str(), kParseError);
      }
      v = *b;
    }
    *std::get<bool*>(d->target) = v;
    d->given = true;
    return true;
  }
  if (auto taken = TakeValue(t, args, i); !taken) return Fail(taken.error());
  auto invalid = [&](const Error& e) {
    return Errorf("invalid value %s for flag -%s: %s", Quote(value).c_str(), name.c_str(), e.message().c_str());
  };
  if (auto* sp = std::get_if<std::string*>(&d->target)) {
    **sp = value;
  } else if (auto* ip = std::get_if<int64_t*>(&d->target)) {
    auto v = d->isSize ? ParseSize(value) : ParseInt(value);
    if (!v) return invalid(v.error());
    **ip = *v;
  } else if (auto* fp = std::get_if<double*>(&d->target)) {
    auto v = ParseFloat(value);
    if (!v) return invalid(v.error());
    **fp = *v;
  }
  d->given = true;
  return true;
}

Result<std::vector<std::string>> Flags::Parse(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  size_t i = 0;
  while (i < args.size()) {
    size_t start = i;
    for (;;) {
      if (i >= args.size()) break;
      auto more = parseOne(args, i);
      if (!more) return Fail(more.error());
      if (!*more) break;
    }
    if (i > start && args[i - 1] == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<ptrdiff_t>(i), args.end());
      return positional;
    }
    if (i >= args.size()) break;
    positional.push_back(args[i++]);
  }
  return positional;
}

std::string Flags::HelpText() const {
  struct Row {
    std::string left, right;
  };
  std::vector<Row> rows;
  size_t width = 10;
  for (const auto& d : defs_) {
    std::vector<std::string> names = d->flag.names;
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    std::string left;
    for (size_t k = 0; k < names.size(); ++k) {
      if (k) left += ", ";
      left += (names[k].size() == 1 ? "-" : "--") + names[k];
    }
    if (!d->boolean) left += " <" + d->flag.meta + ">";
    std::string right = d->flag.usage;
    if (!d->flag.def.empty() && d->flag.def != "0") right += " (default " + d->flag.def + ")";
    width = std::max(width, RuneCount(left));
    rows.push_back({std::move(left), std::move(right)});
  }
  rows.push_back({"-h, --help", "show this help"});
  std::string out;
  for (const auto& r : rows) out += "  " + PadRight(r.left, width) + "  " + r.right + "\n";
  return out;
}

std::vector<FlagSpec> Flags::Specs() const {
  std::vector<FlagSpec> out;
  for (const auto& d : defs_) out.push_back(d->flag);
  return out;
}

}  // namespace brindle::cli
