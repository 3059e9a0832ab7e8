// Declares and parses the assistant server's start-up options.
#include "mcp/options.h"

#include <cstdlib>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "cli/format.h"
#include "cli/paths.h"

namespace brindle::mcp {

using cli::Errorf;

namespace {

struct Declared {
  std::vector<std::string>* allow;
  bool* overwrite;
  bool* readOnly;
};

Declared declare(cli::Flags& f) {
  Declared d;
  d.allow = f.Strings("allow",
                      "a `folder` the tools may read and write; give it once per folder.\n"
                      "Without it, tools that take no files still work and every file tool call is refused.");
  d.overwrite = f.Bool("overwrite",
                       "let a tool replace an output file that already exists. Without it, a tool\n"
                       "never overwrites: if the output is taken, the call fails and says so.",
                       cli::FlagRole::kOverwrite);
  d.readOnly = f.Bool("read-only", "refuse every call that would write a file.");
  return d;
}

// "--allow, --overwrite and --read-only".
std::string optionList() {
  const std::vector<cli::FlagSpec> specs = OptionSpecs();
  std::string list;
  for (size_t i = 0; i < specs.size(); ++i) {
    if (i > 0) list += i + 1 == specs.size() ? " and " : ", ";
    list += "--" + specs[i].LongestName();
  }
  return list;
}

// The home folder for "~": HOME, or when it is not set the password database's entry of the user.
cli::Result<std::string> homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
#ifdef _WIN32
  if (const char* home = std::getenv("USERPROFILE"); home != nullptr && *home != '\0')
    return std::string(home);
#else
  if (const struct passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir)
    return std::string(pw->pw_dir);
#endif
  return Errorf("the home folder is not known (HOME is not set)");
}

// One --allow value as a folder name: "~" and "~/..." stand for the home folder, as a shell would
// have it (an assistant's configuration starts the server without one); an empty value is refused,
// since it would quietly mean the current folder.
cli::Result<std::string> allowedFolder(const std::string& value) {
  if (value.empty()) {
    return Errorf(
        "--allow needs a folder; an empty one would mean the current folder (say --allow . for that)");
  }
  if (value[0] != '~' || (value.size() > 1 && !cli::IsPathSeparator(value[1]))) return value;
  auto home = homeFolder();
  if (!home) return Errorf("--allow %s: %s", value.c_str(), home.error().message().c_str());
  return *home + value.substr(1);
}

}  // namespace

std::vector<cli::FlagSpec> OptionSpecs() {
  cli::Flags f;
  (void)declare(f);
  return f.Specs();
}

std::string OptionRows() {
  cli::Flags f;
  (void)declare(f);
  return f.HelpText();
}

std::string OptionSynopsis() {
  std::string s;
  for (const cli::FlagSpec& f : OptionSpecs()) {
    if (!s.empty()) s += " ";
    s += "[--" + f.LongestName();
    if (f.kind != cli::FlagKind::kBool) s += " <" + f.meta + ">";
    s += f.repeated ? "]..." : "]";
  }
  return s;
}

cli::Result<Options> ParseOptions(const std::vector<std::string>& args) {
  cli::Flags f;
  const Declared d = declare(f);
  auto rest = f.ParseLeading(args);
  // A help request reads "flag: help requested", as the server has always worded it.
  if (!rest && rest.error().IsHelp()) return cli::Fail(rest.error().Wrap("flag: "));
  if (!rest) return cli::Fail(rest.error());
  Options o;
  for (const std::string& value : *d.allow) {
    auto folder = allowedFolder(value);
    if (!folder) return cli::Fail(folder.error());
    o.allow.push_back(*folder);
  }
  if (!rest->empty()) {
    return Errorf("mcp takes no inputs (got %s); its options are %s", cli::Quote((*rest)[0]).c_str(),
                  optionList().c_str());
  }
  o.overwrite = *d.overwrite;
  o.readOnly = *d.readOnly;
  if (o.readOnly && o.overwrite)
    return Errorf("--read-only and --overwrite contradict each other; give only one");
  return o;
}

}  // namespace brindle::mcp
