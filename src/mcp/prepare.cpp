// Call preparation: a tool call's arguments become the command line the command would get from a
// user, with every path checked against the allowed folders first, through the same confined
// file system the command will use. What each argument is comes from the command's row and its
// flag declarations (kinds and roles), never from flag names. Refusals name paths the way the
// call gave them.
#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/paths.h"
#include "cli/strings.h"
#include "mcp/capture.h"
#include "mcp/json_rpc.h"
#include "mcp/server.h"

namespace brindle::mcp {

using cli::Errorf;
using cli::Fail;
using cli::FlagKind;
using cli::FlagRole;
using data::JsonNode;

namespace {

cli::Result<std::string> oneString(const JsonNode& raw, const std::string& key) {
  auto s = TextOf(&raw);
  if (!s) return Errorf("%s: expected a string", key.c_str());
  return *s;
}

cli::Result<std::vector<std::string>> stringList(const JsonNode& raw, bool multi) {
  std::vector<std::string> out;
  if (multi) {
    if (raw.IsNull()) return out;
    if (raw.kind() == JsonNode::kArray) {
      bool ok = true;
      for (const auto& item : raw.vals()) {
        auto s = TextOf(&item);
        if (!s) {
          ok = false;
          break;
        }
        out.push_back(*s);
      }
      if (ok) return out;
      out.clear();
    }
    if (raw.kind() == JsonNode::kString) {
      auto s = TextOf(&raw);
      if (s) return std::vector<std::string>{*s};
    }
    return Errorf("expected a list of paths");
  }
  auto s = TextOf(&raw);
  if (!s || raw.IsNull()) return Errorf("expected a string");
  if (!s->empty()) out.push_back(*s);
  return out;
}

// The words of a flag with no path in it: a number, a switch or a text.
cli::Result<std::vector<std::string>> plainFlag(const std::string& key, const JsonNode& raw,
                                                const std::string& flag, FlagKind kind) {
  std::vector<std::string> out;
  if (kind == FlagKind::kInt) {
    if (raw.IsNull()) return std::vector<std::string>{"--" + flag, "0"};
    bool plain = raw.kind() == JsonNode::kNumber && raw.raw().find_first_of(".eE") == std::string_view::npos;
    // Valid JSON has no leading zeros, so the text reads as the decimal integer it shows.
    cli::Result<int64_t> v = plain ? cli::ParseInt(std::string(raw.raw())) : cli::Result<int64_t>(0);
    if (!plain || !v) return Errorf("%s: expected a whole number", key.c_str());
    return std::vector<std::string>{"--" + flag, std::to_string(*v)};
  }
  if (kind == FlagKind::kNum) {
    if (raw.IsNull()) return std::vector<std::string>{"--" + flag, "0"};
    if (raw.kind() != JsonNode::kNumber) return Errorf("%s: expected a number", key.c_str());
    auto v = cli::ParseFloat(std::string(raw.raw()));
    if (!v) return Errorf("%s: expected a number", key.c_str());
    return std::vector<std::string>{"--" + flag, cli::FormatG(*v)};
  }
  if (kind == FlagKind::kBool) {
    if (raw.IsTrue()) return std::vector<std::string>{"--" + flag};
    if (raw.IsFalse() || raw.IsNull()) return out;
    return Errorf("%s: expected true or false", key.c_str());
  }
  auto s = oneString(raw, key);
  if (!s) return Fail(s.error());
  if (s->empty()) return out;
  return std::vector<std::string>{"--" + flag, *s};
}

// The checks of a given input: inside, there, of the right kind. fs is the confined file system,
// so what passes here is what the command can open.
cli::Result<std::string> checkInput(cli::FileSystem& fs, const Policy& policy, const std::string& given,
                                    cli::ArgKind kind) {
  auto r = policy.Check(given, PathUse::kInput);
  if (!r) return r;
  struct stat st;
  if (fs.Stat(*r, &st, true) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Errorf("input %s: no such file or folder", given.c_str());
    return Errorf("input %s: %s", given.c_str(), fs.Cause(*r, errno).c_str());
  }
  if (kind == cli::ArgKind::kFolder && !S_ISDIR(st.st_mode))
    return Errorf("input %s is not a folder", given.c_str());
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    return Errorf(
        "input %s is not a regular file; this server reads only files and folders, never pipes, devices or "
        "sockets",
        given.c_str());
  }
  return r;
}

cli::Result<std::string> checkOutput(cli::FileSystem& fs, const Policy& policy, const Options& options,
                                     const std::string& given) {
  auto r = policy.Check(given, PathUse::kOutput);
  if (!r) return r;
  if (!fs.Exists(*r) || fs.IsDir(*r) || options.overwrite) return r;
  return Errorf(
      "output %s already exists; this server was started without --overwrite, so it does not replace "
      "files: choose another output",
      given.c_str());
}

cli::Result<std::string> defaultOutput(const Policy& policy, std::string_view name,
                                       const std::vector<std::string>& inputs) {
  if (auto only = policy.Only()) return cli::JoinPath(*only, std::string(name));
  if (inputs.empty()) {
    return Errorf("no folder is allowed, so %s cannot be written: start the server with --allow <folder>",
                  std::string(name).c_str());
  }
  return cli::JoinPath(cli::DirName(inputs[0]), std::string(name));
}

// What a call's arguments become, before the checks that need all of them.
struct Gathered {
  std::vector<std::string> flags, positional;
  std::vector<std::pair<std::string, std::string>> shownAs;
  std::set<FlagRole> given;          // the roles of the flags the call sets
  std::set<std::string> filledArgs;  // the positional arguments that got a value
  std::optional<std::string> text;   // the text given in place of files
};

// Remembers how the call named a checked path: the folder itself, or the file and its folder.
void noteShown(Gathered& g, const std::string& resolved, const std::string& given, bool folder) {
  g.shownAs.emplace_back(resolved, given);
  if (!folder) g.shownAs.emplace_back(cli::DirName(resolved), cli::DirName(given));
}

// One flag argument: an output or input path is checked against the allowed folders, any other
// value is spelled the way the command's parser reads it.
cli::Status addFlag(cli::FileSystem& fs, const Policy& policy, const Options& options,
                    const std::string& name, const JsonNode& value, const Prop& p, Gathered& g) {
  if (p.role == FlagRole::kOutputPath) {
    auto s = oneString(value, name);
    if (!s) return Fail(s.error());
    if (s->empty()) return {};
    if (options.readOnly) {
      return Errorf("this server was started with --read-only and writes no files, so %s cannot be used",
                    name.c_str());
    }
    auto out = checkOutput(fs, policy, options, *s);
    if (!out) return Fail(out.error());
    bool folder = cli::IsPathSeparator(s->back()) || fs.IsDir(*out);
    noteShown(g, *out, *s, folder);
    // A trailing separator asks for a folder; resolution drops it, so it is put back.
    if (cli::IsPathSeparator(s->back()) && out->back() != '/') *out += '/';
    g.flags.push_back("--" + p.flag);
    g.flags.push_back(*out);
    g.given.insert(p.role);
    return {};
  }
  if (p.role == FlagRole::kInputFile) {
    auto s = oneString(value, name);
    if (!s) return Fail(s.error());
    if (s->empty()) return {};
    auto in = checkInput(fs, policy, *s, cli::ArgKind::kFile);
    if (!in) return Fail(in.error());
    noteShown(g, *in, *s, false);
    g.flags.push_back("--" + p.flag);
    g.flags.push_back(*in);
    g.given.insert(p.role);
    return {};
  }
  auto f = plainFlag(name, value, p.flag, p.kind);
  if (!f) return Fail(f.error());
  if (!f->empty()) g.given.insert(p.role);
  g.flags.insert(g.flags.end(), f->begin(), f->end());
  return {};
}

// One positional argument: every value that names a path is checked.
cli::Status addPositional(cli::FileSystem& fs, const Policy& policy, const std::string& name,
                          const JsonNode& value, const cli::ToolArgument& a, Gathered& g) {
  auto values = stringList(value, a.multi);
  if (!values) return Errorf("%s: %s", name.c_str(), values.error().message().c_str());
  if (values->empty() && a.required) return Errorf("%s is required", name.c_str());
  if (!values->empty()) g.filledArgs.insert(name);
  for (auto& v : *values) {
    if (a.kind != cli::ArgKind::kText) {
      auto in = checkInput(fs, policy, v, a.kind);
      if (!in) return Fail(in.error());
      noteShown(g, *in, v, a.kind != cli::ArgKind::kFile && fs.IsDir(*in));
      v = *in;
    }
    g.positional.push_back(v);
  }
  return {};
}

// The text given in place of files, within the ceiling of what a call carries.
cli::Status addText(const std::string& name, const JsonNode& value, Gathered& g) {
  auto s = oneString(value, name);
  if (!s) return Fail(s.error());
  if (s->size() > kMaxCallOutput) {
    return Errorf("%s: longer than %zu MiB; write it to a file and give the file instead", name.c_str(),
                  kMaxCallOutput >> 20);
  }
  g.text = std::move(*s);
  return {};
}

// Arguments the call leaves out entirely: a required one is still required (unless text stands
// in for it), and one that an input flag can stand in for is required when that flag is missing
// too.
cli::Status checkLeftOut(const cli::ToolBehavior& behavior,
                         const std::map<std::string, const JsonNode*>& arguments, const Gathered& g) {
  for (const auto& a : behavior.args) {
    std::string name(a.name);
    if (g.text && g.filledArgs.count(name) != 0) {
      return Errorf("give either %s or %s, not both", name.c_str(), kTextProperty);
    }
    if (!a.required || arguments.find(name) != arguments.end() || g.text) continue;
    if (behavior.takesText && a.orInputFlag.empty()) {
      return Errorf("%s is required (or give the text itself in %s)", name.c_str(), kTextProperty);
    }
    if (a.orInputFlag.empty()) return Errorf("%s is required", name.c_str());
  }
  for (const auto& a : behavior.args) {
    std::string name(a.name);
    if (!a.orInputFlag.empty() && g.filledArgs.count(name) == 0 && !g.text &&
        g.given.count(FlagRole::kInputFile) == 0) {
      return Errorf("%s is required (or %s)", name.c_str(), std::string(a.orInputFlag).c_str());
    }
  }
  return {};
}

std::string unknownArgument(const Tool& t, const std::string& name) {
  std::string names;
  for (const auto& n : t.ArgumentNames()) names += (names.empty() ? "" : ", ") + n;
  if (names.empty())
    return cli::Format("unknown argument %s; %s takes no arguments", cli::Quote(name).c_str(),
                       t.Name().c_str());
  return cli::Format("unknown argument %s; the arguments of %s are %s", cli::Quote(name).c_str(),
                     t.Name().c_str(), names.c_str());
}

}  // namespace

cli::Result<Call> Server::Prepare(const Tool& t, const std::map<std::string, const JsonNode*>& arguments) {
  // Every existence, folder and same-file test is asked of the confined file system.
  cli::FileSystem& fs = *files_;
  Gathered g;
  for (const auto& [name, value] : arguments) {
    auto it = t.props.find(name);
    if (it == t.props.end()) return Fail(cli::Error::Plain(unknownArgument(t, name)));
    const Prop& p = it->second;
    cli::Status added = p.text             ? addText(name, *value, g)
                        : p.arg == nullptr ? addFlag(fs, policy_, options_, name, *value, p, g)
                                           : addPositional(fs, policy_, name, *value, *p.arg, g);
    if (!added) return Fail(added.error());
  }
  const cli::ToolBehavior& behavior = t.command->tool;
  if (auto st = checkLeftOut(behavior, arguments, g); !st) return Fail(st.error());
  Call call;
  // A call writes when its command writes by default or when it names an output.
  bool writes = (!behavior.readOnly && g.given.count(FlagRole::kInspectOnly) == 0) ||
                g.given.count(FlagRole::kOutputPath) != 0;
  if (writes) {
    if (options_.readOnly) {
      return Errorf("this server was started with --read-only and writes no files, and %s writes one",
                    t.Name().c_str());
    }
    if (options_.overwrite && !t.overwriteFlag.empty()) g.flags.push_back("--" + t.overwriteFlag);
  }
  if (!behavior.defaultOutput.empty() && g.given.count(FlagRole::kOutputPath) == 0) {
    if (options_.readOnly) {
      return Errorf("this server was started with --read-only and writes no files, and %s writes one",
                    t.Name().c_str());
    }
    const std::string* outFlag = t.FlagFor(FlagRole::kOutputPath);
    if (outFlag == nullptr) return Errorf("%s has no output flag", t.Name().c_str());
    auto out = defaultOutput(policy_, behavior.defaultOutput, g.positional);
    if (!out) return Fail(out.error());
    g.flags.push_back("--" + *outFlag);
    g.flags.push_back(*out);
  }
  // The typed result, unless the call asks for something the JSON form does not cover.
  if (!t.jsonFlag.empty() &&
      (behavior.result.notWith == FlagRole::kPlain || g.given.count(behavior.result.notWith) == 0)) {
    g.flags.push_back("--" + t.jsonFlag);
    call.typed = true;
  }
  // Every value after "--" is a positional argument, so a text such as "--output=x" or "-5 degrees"
  // can never be read as a flag.
  call.args = std::move(g.flags);
  call.args.push_back("--");
  call.args.insert(call.args.end(), g.positional.begin(), g.positional.end());
  call.shownAs = std::move(g.shownAs);
  if (g.text) call.stdinText = std::move(*g.text);
  return call;
}

}  // namespace brindle::mcp
