// Flag declarations and parsing for commands, the "Flags:" help block, and the exported FlagSpecs
// with each flag's kind of value and its role.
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

// The kind of value a flag takes.
enum class FlagKind { kText, kInt, kNum, kBool, kSize };
// "text", "int", "num", "bool" or "size": the word shells show for a value without a meta word.
std::string_view FlagKindWord(FlagKind kind);

// What a flag means to a host that runs commands for someone else (the assistant server): which
// values are paths to check, which switches it sets itself or never offers.
enum class FlagRole {
  kPlain,        // a value or switch with no meaning beyond its command
  kInputFile,    // names a file the command reads
  kOutputPath,   // names the file, or the folder, the command writes
  kOverwrite,    // lets the command replace outputs that already exist
  kWorkers,      // how many inputs the command works on at once
  kRecursive,    // descends into the subfolders of folder inputs
  kInspectOnly,  // when set, the command only reports and writes nothing
  kApply,        // when set, the command changes the user's files in place
  kStrict,       // when set, a finding makes the exit status 1
  kJSON,         // when set, the command prints its result as JSON
};

// The exported copy of one declaration; the assistant server builds input schemas from these.
struct FlagSpec {
  std::vector<std::string> names = {};  // without dashes, declaration order ("q", "quality")
  // With the meta word's backquotes removed. Its first line is the flag's one-line description
  // (completions show it); further lines, after a "\n", say more, in help and manual pages.
  std::string usage = {};
  std::string meta = {};  // placeholder shown in help, e.g. "1-100"
  std::string def = {};   // default as help shows it ("" when none)
  FlagKind kind = FlagKind::kText;
  FlagRole role = FlagRole::kPlain;
  std::vector<std::string> choices = {};       // the fixed set of values, when the flag has one
  std::vector<std::string> alsoAccepted = {};  // other spellings of those values ("jpeg" for "jpg")
  std::optional<double> min = {}, max = {};    // the range of a number, where it has one
  bool required = false;                       // a run without a value always fails
  bool repeated = false;                       // each use adds a value (Strings) instead of replacing it
  // The complaints about a value outside the choices, below min or above max; "%s" in the
  // first stands for the value, quoted.
  std::string notAChoice = {}, belowMin = {}, aboveMax = {};

  // The longest of the names: the one a host spells the flag with.
  const std::string& LongestName() const;
};

class Flags {
 public:
  Flags() = default;
  Flags(const Flags&) = delete;
  Flags& operator=(const Flags&) = delete;

  // Each constructor declares one flag under comma-separated names ("q,quality") and returns a
  // pointer to its value, owned by this Flags and valid for its lifetime.
  std::string* String(std::string_view names, std::string def, std::string_view usage,
                      FlagRole role = FlagRole::kPlain);
  int64_t* Int(std::string_view names, int64_t def, std::string_view usage, FlagRole role = FlagRole::kPlain);
  double* Float(std::string_view names, double def, std::string_view usage);
  bool* Bool(std::string_view names, std::string_view usage, FlagRole role = FlagRole::kPlain);
  // A text flag that may be given many times, each value kept in the order given.
  std::vector<std::string>* Strings(std::string_view names, std::string_view usage,
                                    FlagRole role = FlagRole::kPlain);
  // A byte count; def must be a valid size ("" for 0). Aborts on an invalid default.
  int64_t* Size(std::string_view names, std::string_view def, std::string_view usage);

  // Shared shapes, worded alike in every command.
  std::string* Out(std::string_view usage) { return String("o,output", "", usage, FlagRole::kOutputPath); }
  bool* Force() {
    return Bool("force", "overwrite an output file that already exists", FlagRole::kOverwrite);
  }
  bool* JSON() { return Bool("json", "print the result as JSON, for scripts", FlagRole::kJSON); }

  // The last declared flag takes one of values (compared without regard to letter case or
  // surrounding space, also in another accepted spelling); the parser refuses any other with
  // complaint (by default "--name must be one of ... (not "x")"). An empty value passes where the
  // default is empty (the flag is then unset). Help pages, shell completion and the assistant's schemas show
  // the values.
  void Choices(std::vector<std::string> values, std::string complaint = "",
               std::vector<std::string> alsoAccepted = {});
  // The last declared number lies from min to max; the parser refuses a value below min with
  // below and one above max with above (below again when empty).
  void Range(std::optional<double> min, std::optional<double> max, std::string below, std::string above = "");
  // A run of the command without the last declared flag always fails (it checks that itself).
  void Required();

  // True when the user set the flag under any of its names (also to its default value).
  bool Given(std::string_view name) const;

  // Parses flags mixed with positional arguments. Errors carry the raw parser message;
  // a help request (-h, --help) is Error::Help().
  Result<std::vector<std::string>> Parse(const std::vector<std::string>& args);
  // Parses the flags before the first positional argument (or a lone "--") and gives that
  // argument and everything after it unparsed: for a command that takes no inputs and refuses
  // the first one it finds.
  Result<std::vector<std::string>> ParseLeading(const std::vector<std::string>& args);

  // The "Flags:" rows, ending with the -h, --help row; the further lines of a usage stand
  // indented under its first.
  std::string HelpText() const;
  std::vector<FlagSpec> Specs() const;

 private:
  struct Def {
    FlagSpec flag;
    bool boolean = false;
    std::variant<std::string*, int64_t*, double*, bool*, std::vector<std::string>*> target;
    bool isSize = false;
    bool given = false;
  };
  Def& add(std::string_view names, std::string_view usage, std::string def, FlagKind kind, FlagRole role);
  void fix(std::string_view meta);
  Def* find(std::string_view name);
  const Def* find(std::string_view name) const;
  Result<bool> parseOne(const std::vector<std::string>& args, size_t& i);  // false: stop
  // The declared choices and range, checked for a value just parsed.
  static Status checkChoice(const FlagSpec& flag, const std::string& value);
  static Status checkRange(const FlagSpec& flag, double value);

  std::vector<std::unique_ptr<Def>> defs_;
  std::deque<std::string> strings_;
  std::deque<int64_t> ints_;
  std::deque<double> floats_;
  std::deque<bool> bools_;
  std::deque<std::vector<std::string>> lists_;
};

// One flag token: "-name" or "--name", either with "=value".
struct FlagToken {
  std::string name;   // without its dashes and value ("quality")
  std::string typed;  // the name as typed, dashes included ("--quality")
  std::string value;
  bool hasValue = false;
};
// Reads the flag at args[i] and moves i past it. Gives no token where the flags end: at an
// argument that is not a flag (i stays) or at a lone "--" (i moves past it).
Result<std::optional<FlagToken>> NextFlag(const std::vector<std::string>& args, size_t& i);
// Gives t the next argument as its value when it has none of its own.
Status TakeValue(FlagToken& t, const std::vector<std::string>& args, size_t& i);

// "unknown flag --qualty (did you mean --quality?)": the flag as typed, and the nearest of names
// (without dashes) when one is close enough to be a slip of the keyboard.
std::string UnknownFlag(const FlagToken& t, const std::vector<std::string>& names);
// The refusal of a switch given a value that is not true or false.
std::string NotASwitchValue(const FlagToken& t);

}  // namespace brindle::cli
