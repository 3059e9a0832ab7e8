// Flag declarations and parsing for commands, the "Flags:" help block, exported FlagSpecs, and
// byte sizes as users write them (200KB, 25MB) and as commands print them (1.50 KB).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/error.h"
#include "cli/io.h"

namespace brindle::cli {

// The exported copy of one declaration; the assistant server builds input schemas from these.
struct FlagSpec {
  std::vector<std::string> names;  // without dashes, declaration order ("q", "quality")
  std::string usage;               // with the meta word's backquotes removed
  std::string meta;                // placeholder shown in help, e.g. "1-100"
  std::string def;                 // default as help shows it ("" when none)
  std::string kind;                // "text", "int", "num", "bool" or "size"
  std::vector<std::string> choices;  // the fixed set of values, when the flag has one
};

class Flags {
 public:
  Flags() = default;
  Flags(const Flags&) = delete;
  Flags& operator=(const Flags&) = delete;

  // Each constructor declares one flag under comma-separated names ("q,quality") and returns a
  // pointer to its value, owned by this Flags and valid for its lifetime.
  std::string* String(std::string_view names, std::string def, std::string_view usage);
  int64_t* Int(std::string_view names, int64_t def, std::string_view usage);
  double* Float(std::string_view names, double def, std::string_view usage);
  bool* Bool(std::string_view names, std::string_view usage);
  // A byte count; def must be a valid size ("" for 0). Aborts on an invalid default.
  int64_t* Size(std::string_view names, std::string_view def, std::string_view usage);

  // Shared shapes, worded alike in every command.
  std::string* Out(std::string_view usage) { return String("o,output", "", usage); }
  bool* Force() { return Bool("force", "overwrite an output file that already exists"); }
  bool* JSON() { return Bool("json", "print the result as JSON, for scripts"); }

  // Names the fixed set of values the last declared flag takes (for help pages and shell
  // completion); the command still checks the value itself.
  void Choices(std::vector<std::string> values);

  // True when the user set the flag under any of its names (also to its default value).
  bool Given(std::string_view name) const;

  // Parses flags mixed with positional arguments. Errors carry the raw parser message;
  // a help request (-h, --help) is Error::Help().
  Result<std::vector<std::string>> Parse(const std::vector<std::string>& args);

  // The "Flags:" rows, ending with the -h, --help row.
  std::string HelpText() const;
  std::vector<FlagSpec> Specs() const;

 private:
  struct Def {
    FlagSpec flag;
    bool boolean = false;
    std::variant<std::string*, int64_t*, double*, bool*> target;
    bool isSize = false;
    bool given = false;
  };
  Def& add(std::string_view names, std::string_view usage, std::string def, std::string kind);
  void fix(std::string_view meta);
  Def* find(std::string_view name);
  const Def* find(std::string_view name) const;
  Result<bool> parseOne(const std::vector<std::string>& args, size_t& i);  // false: stop

  std::vector<std::unique_ptr<Def>> defs_;
  std::deque<std::string> strings_;
  std::deque<int64_t> ints_;
  std::deque<double> floats_;
  std::deque<bool> bools_;
};

// One flag token: "-name" or "--name", either with "=value".
struct FlagToken {
  std::string name;
  std::string value;
  bool hasValue = false;
};
// Reads the flag at args[i] and moves i past it. Gives no token where the flags end: at an
// argument that is not a flag (i stays) or at a lone "--" (i moves past it).
Result<std::optional<FlagToken>> NextFlag(const std::vector<std::string>& args, size_t& i);
// Gives t the next argument as its value when it has none of its own.
Status TakeValue(FlagToken& t, const std::vector<std::string>& args, size_t& i);

// The parser's message made friendlier ("unknown flag -x", "bad value ...").
std::string FlagMessage(const std::string& msg);

// "200KB" -> 204800; multiples of 1024; errors: "%q is not a size (try 200KB or 25MB)".
Result<int64_t> ParseSize(std::string_view text);
// 1536 -> "1.50 KB"; below 1024 "%d B".
std::string FormatSize(int64_t n);

// Go-style number syntax shared with other parsers: integers with 0x/0o/0b/0 prefixes and
// underscores; floats with fraction, exponent, hex form, underscores, inf and nan.
// Error messages: "parse error" or "value out of range".
Result<int64_t> ParseInt(std::string_view s);
Result<double> ParseFloat(std::string_view s);
// 1, 0, t, f, T, F, true, false, TRUE, FALSE, True, False; otherwise "parse error".
Result<bool> ParseBool(std::string_view s);

}  // namespace brindle::cli
