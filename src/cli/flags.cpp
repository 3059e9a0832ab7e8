#include "cli/flags.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/strings.h"

namespace brindle::cli {

namespace {

// Splits on commas and trims each part: "q, quality" gives "q" and "quality". An empty input still
// gives one empty name, so the result is never an empty list, which LongestName depends on.
std::vector<std::string> splitNames(std::string_view names) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = names.find(',', start);
    std::string_view part =
        names.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    out.emplace_back(TrimSpace(part));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

namespace {

// The flag spelled as help spells it: one dash for a one-letter name, two for the others.
std::string spelled(const std::string& name) { return (name.size() == 1 ? "-" : "--") + name; }

// The name meant by a slip of the keyboard: the only one that starts with what was typed, or the
// nearest within two edits, and never one of a single letter.
std::string nearestName(const std::string& typed, const std::vector<std::string>& names) {
  std::string prefixOf;
  int prefixes = 0, best = 3;
  std::string nearest;
  for (const std::string& n : names) {
    if (n.size() < 2) continue;
    if (typed.size() >= 2 && n.size() > typed.size() && n.compare(0, typed.size(), typed) == 0) {
      prefixOf = n;
      ++prefixes;
    }
    const int d = Distance(typed, n);
    if (d < best && d < static_cast<int>(n.size()) / 2 + 1) {
      best = d;
      nearest = n;
    }
  }
  if (!nearest.empty()) return nearest;
  return prefixes == 1 ? prefixOf : "";
}

}  // namespace

std::string UnknownFlag(const FlagToken& t, const std::vector<std::string>& names) {
  std::string msg = "unknown flag " + t.typed;
  if (std::string near = nearestName(t.name, names); !near.empty())
    msg += " (did you mean " + spelled(near) + "?)";
  return msg;
}

std::string NotASwitchValue(const FlagToken& t) {
  return Format("%s is a switch: give it alone, or %s=true or %s=false (not %s)", t.typed.c_str(),
                t.typed.c_str(), t.typed.c_str(), Quote(t.value).c_str());
}

std::string_view FlagKindWord(FlagKind kind) {
  switch (kind) {
    case FlagKind::kText:
      return "text";
    case FlagKind::kInt:
      return "int";
    case FlagKind::kNum:
      return "num";
    case FlagKind::kBool:
      return "bool";
    case FlagKind::kSize:
      return "size";
  }
  // Reached only by a value outside the enumerators.
  return "text";
}

// Needs at least one name, since front() on an empty list is undefined. Among names of equal
// length the first declared wins, because the comparison is strict.
const std::string& FlagSpec::LongestName() const {
  const std::string* best = &names.front();
  for (const auto& n : names) {
    if (n.size() > best->size()) best = &n;
  }
  return *best;
}

// Takes the help placeholder from a backquoted word in usage. For "use `n` threads" the quotes sit
// at 4 and 6, so meta is "n" and the usage becomes "use n threads"; a lone backquote stays as
// text. The caller must set target on the returned record before parsing.
Flags::Def& Flags::add(std::string_view names, std::string_view usage, std::string def, FlagKind kind,
                       FlagRole role) {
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
  d->flag.kind = kind;
  d->flag.role = role;
  d->boolean = kind == FlagKind::kBool;
  // Runs before the push below; otherwise find would meet the new record itself and abort on its
  // own names.
  for (const auto& n : d->flag.names) {
    if (find(n) != nullptr) {
      std::fprintf(stderr, "brindle: flag redefined: %s\n", n.c_str());
      std::abort();
    }
  }
  // The records are held by pointer, so the returned reference stays good when defs_ grows.
  defs_.push_back(std::move(d));
  return *defs_.back();
}

// Supplies a placeholder only when the usage text had none in backquotes, so it has to follow
// add(), whose record is the last one.
void Flags::fix(std::string_view meta) {
  if (!defs_.empty() && defs_.back()->flag.meta.empty()) defs_.back()->flag.meta = std::string(meta);
}

void Flags::Choices(std::vector<std::string> values, std::string complaint,
                    std::vector<std::string> alsoAccepted) {
  if (defs_.empty()) return;
  FlagSpec& f = defs_.back()->flag;
  f.choices = std::move(values);
  f.notAChoice = std::move(complaint);
  f.alsoAccepted = std::move(alsoAccepted);
}

void Flags::Range(std::optional<double> min, std::optional<double> max, std::string below,
                  std::string above) {
  if (defs_.empty()) return;
  FlagSpec& f = defs_.back()->flag;
  f.min = min;
  f.max = max;
  f.aboveMax = above.empty() ? below : std::move(above);
  f.belowMin = std::move(below);
}

void Flags::Required() {
  if (!defs_.empty()) defs_.back()->flag.required = true;
}

namespace {

std::string foldChoice(std::string_view s) { return ToLowerUnicode(TrimUnicodeSpace(s)); }

}  // namespace

Status Flags::checkChoice(const FlagSpec& flag, const std::string& value) {
  if (flag.choices.empty()) return {};
  const std::string folded = foldChoice(value);
  if (folded.empty() && flag.def.empty()) return {};
  for (const auto* list : {&flag.choices, &flag.alsoAccepted}) {
    for (const auto& c : *list) {
      if (foldChoice(c) == folded) return {};
    }
  }
  std::string msg = flag.notAChoice;
  if (msg.empty()) {
    std::string list;
    for (const auto& c : flag.choices) list += (list.empty() ? "" : ", ") + c;
    msg = spelled(flag.LongestName()) + " must be one of " + list + " (not %s)";
  }
  if (size_t at = msg.find("%s"); at != std::string::npos) msg.replace(at, 2, Quote(value));
  return Fail(Error::Usage(msg));
}

Status Flags::checkRange(const FlagSpec& flag, double value) {
  if (flag.min && value < *flag.min) return Fail(Error::Usage(flag.belowMin));
  if (flag.max && value > *flag.max) return Fail(Error::Usage(flag.aboveMax));
  return {};
}

// The values live in deques because push_back there leaves existing elements where they are. A
// vector would move them as it grows and break the pointers already given to callers and targets.
std::string* Flags::String(std::string_view names, std::string def, std::string_view usage, FlagRole role) {
  strings_.push_back(def);
  Def& d = add(names, usage, def, FlagKind::kText, role);
  d.target = &strings_.back();
  fix("text");
  return &strings_.back();
}

int64_t* Flags::Int(std::string_view names, int64_t def, std::string_view usage, FlagRole role) {
  ints_.push_back(def);
  Def& d = add(names, usage, Format("%lld", static_cast<long long>(def)), FlagKind::kInt, role);
  d.target = &ints_.back();
  fix("n");
  return &ints_.back();
}

double* Flags::Float(std::string_view names, double def, std::string_view usage) {
  floats_.push_back(def);
  Def& d = add(names, usage, FormatG(def), FlagKind::kNum, FlagRole::kPlain);
  d.target = &floats_.back();
  fix("n");
  return &floats_.back();
}

// Starts as false, with an empty default so that help prints none. No placeholder is set because
// HelpText leaves it out for switches.
bool* Flags::Bool(std::string_view names, std::string_view usage, FlagRole role) {
  bools_.push_back(false);
  Def& d = add(names, usage, "", FlagKind::kBool, role);
  d.target = &bools_.back();
  return &bools_.back();
}

std::vector<std::string>* Flags::Strings(std::string_view names, std::string_view usage, FlagRole role) {
  lists_.emplace_back();
  Def& d = add(names, usage, "", FlagKind::kText, role);
  d.flag.repeated = true;
  d.target = &lists_.back();
  fix("text");
  return &lists_.back();
}

// Shares ints_ with Int, so isSize is what tells parseOne to read the text with ParseSize. The
// default is kept as written for the help text.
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
  Def& d = add(names, usage, std::string(def), FlagKind::kSize, FlagRole::kPlain);
  d.target = &ints_.back();
  d.isSize = true;
  fix("size");
  return &ints_.back();
}

// Compares whole names exactly; abbreviations are not accepted.
Flags::Def* Flags::find(std::string_view name) {
  for (auto& d : defs_) {
    for (const auto& n : d->flag.names) {
      if (n == name) return d.get();
    }
  }
  return nullptr;
}

// The cast only reuses the search above, which changes nothing.
const Flags::Def* Flags::find(std::string_view name) const { return const_cast<Flags*>(this)->find(name); }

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
  t.typed = s.substr(0, minuses) + t.name;
  return t;
}

Status TakeValue(FlagToken& t, const std::vector<std::string>& args, size_t& i) {
  if (!t.hasValue && i < args.size()) {
    t.value = args[i++];
    t.hasValue = true;
  }
  if (!t.hasValue) return Errorf("%s needs a value", t.typed.c_str());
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
    std::vector<std::string> names;
    for (const auto& def : defs_) names.insert(names.end(), def->flag.names.begin(), def->flag.names.end());
    return Errorf("%s", UnknownFlag(t, names).c_str());
  }
  if (d->boolean) {
    bool v = true;
    if (t.hasValue) {
      auto b = ParseBool(value);
      if (!b) return Errorf("%s", NotASwitchValue(t).c_str());
      v = *b;
    }
    *std::get<bool*>(d->target) = v;
    d->given = true;
    return true;
  }
  if (auto taken = TakeValue(t, args, i); !taken) return Fail(taken.error());
  // Plain words for a number that is not what the flag takes, the flag as typed.
  auto notANumber = [&](NumberFault fault) {
    if (fault == NumberFault::kOutOfRange)
      return Errorf("%s: %s is out of range", t.typed.c_str(), Quote(value).c_str());
    const char* wanted = std::holds_alternative<int64_t*>(d->target) ? "a whole number" : "a number";
    return Errorf("%s needs %s, not %s", t.typed.c_str(), wanted, Quote(value).c_str());
  };
  if (auto* sp = std::get_if<std::string*>(&d->target)) {
    if (auto st = checkChoice(d->flag, value); !st) return Fail(st.error());
    **sp = value;
  } else if (auto* lp = std::get_if<std::vector<std::string>*>(&d->target)) {
    (*lp)->push_back(value);
  } else if (auto* ip = std::get_if<int64_t*>(&d->target)) {
    int64_t n = 0;
    if (d->isSize) {
      auto v = ParseSize(value);
      if (!v) return Errorf("%s: %s", t.typed.c_str(), v.error().message().c_str());
      n = *v;
    } else {
      auto v = ReadInt(value);
      if (!v) return notANumber(v.error());
      n = *v;
    }
    if (auto st = checkRange(d->flag, static_cast<double>(n)); !st) return Fail(st.error());
    **ip = n;
  } else if (auto* fp = std::get_if<double*>(&d->target)) {
    auto v = ReadFloat(value);
    if (!v) return notANumber(v.error());
    if (auto st = checkRange(d->flag, *v); !st) return Fail(st.error());
    **fp = *v;
  }
  d->given = true;
  return true;
}

// Alternates between runs of flags and single positional arguments. With an int flag q, {"a",
// "-q", "5", "b"} stops at "a", keeps it, reads -q with 5, then keeps "b", giving {"a", "b"}. The
// first error ends parsing, but flags set before it keep their new values.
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
    // NextFlag steps past "--", which leaves it at i - 1; what follows is copied as it is, dashes
    // included. The test i > start also keeps i - 1 from wrapping when i is 0.
    if (i > start && args[i - 1] == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<ptrdiff_t>(i), args.end());
      return positional;
    }
    if (i >= args.size()) break;
    positional.push_back(args[i++]);
  }
  return positional;
}

Result<std::vector<std::string>> Flags::ParseLeading(const std::vector<std::string>& args) {
  size_t i = 0;
  while (i < args.size()) {
    auto more = parseOne(args, i);
    if (!more) return Fail(more.error());
    if (!*more) break;
  }
  return std::vector<std::string>(args.begin() + static_cast<ptrdiff_t>(i), args.end());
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
  const std::string under(width + 4, ' ');
  for (const auto& r : rows) {
    std::string right = r.right;
    for (size_t at = right.find('\n'); at != std::string::npos; at = right.find('\n', at + 1 + under.size()))
      right.insert(at + 1, under);
    out += "  " + PadRight(r.left, width) + "  " + right + "\n";
  }
  return out;
}

// Returns copies in declaration order, so changing them does not affect parsing.
std::vector<FlagSpec> Flags::Specs() const {
  std::vector<FlagSpec> out;
  for (const auto& d : defs_) out.push_back(d->flag);
  return out;
}

}  // namespace brindle::cli
