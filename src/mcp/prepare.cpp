// Call preparation: a tool call's arguments become the command line the command would get from a
// user, with every path checked against the allowed folders first. What each argument is comes
// from the command's row and its flag declarations (kinds and roles), never from flag names.
#include <sys/stat.h>

#include <set>

#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/paths.h"
#include "cli/strings.h"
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

cli::Result<std::string> checkInput(const Policy& policy, const std::string& path, cli::ArgKind kind) {
  auto r = policy.Check(path, PathUse::kInput);
  if (!r) return r;
  struct stat st;
  if (stat(r->c_str(), &st) != 0) return Errorf("input %s: no such file or folder", r->c_str());
  if (kind == cli::ArgKind::kFolder && !S_ISDIR(st.st_mode))
    return Errorf("input %s is not a folder", r->c_str());
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    return Errorf(
        "input %s is not a regular file; this server reads only files and folders, never pipes, devices or "
        "sockets",
        r->c_str());
  }
  return r;
}

cli::Result<std::string> checkOutput(const Policy& policy, const Options& options, const std::string& path) {
  auto r = policy.Check(path, PathUse::kOutput);
  if (!r) return r;
  if (!cli::Exists(*r) || cli::IsDir(*r) || options.overwrite) return r;
  return Errorf(
      "output %s already exists; this server does not replace files (start it with --overwrite to allow "
      "that)",
      r->c_str());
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
  struct Place {
    std::string path;
    cli::ArgKind kind;
  };
  std::vector<std::string> flags, positional;
  std::vector<Place> placed;         // the checked paths among the positional values
  std::set<FlagRole> given;          // the roles of the flags the call sets
  std::set<std::string> filledArgs;  // the positional arguments that got a value
};

// One flag argument: an output or input path is checked against the allowed folders, any other
// value is spelled the way the command's parser reads it.
cli::Status addFlag(const Policy& policy, const Options& options, const std::string& name,
                    const JsonNode& value, const Prop& p, Gathered& g) {
  if (p.role == FlagRole::kOutputPath) {
    auto s = oneString(value, name);
    if (!s) return Fail(s.error());
    if (s->empty()) return {};
    if (options.readOnly) return Errorf("--read-only: this server may not write files, so -o cannot be used");
    auto out = checkOutput(policy, options, *s);
    if (!out) return Fail(out.error());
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
    auto in = checkInput(policy, *s, cli::ArgKind::kFile);
    if (!in) return Fail(in.error());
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

// One positional argument: every value that names a path is checked and kept for the list of
// places the call may write in.
cli::Status addPositional(const Policy& policy, const std::string& name, const JsonNode& value,
                          const cli::ToolArgument& a, Gathered& g) {
  auto values = stringList(value, a.multi);
  if (!values) return Errorf("%s: %s", name.c_str(), values.error().message().c_str());
  if (values->empty() && a.required) return Errorf("%s is required", name.c_str());
  if (!values->empty()) g.filledArgs.insert(name);
  for (auto& v : *values) {
    if (a.kind != cli::ArgKind::kText) {
      auto in = checkInput(policy, v, a.kind);
      if (!in) return Fail(in.error());
      v = *in;
      g.placed.push_back({v, a.kind});
    }
    g.positional.push_back(v);
  }
  return {};
}

// Arguments the call leaves out entirely: a required one is still required, and one that an input
// flag can stand in for is required when that flag is missing too.
cli::Status checkLeftOut(const cli::ToolBehavior& behavior,
                         const std::map<std::string, const JsonNode*>& arguments, const Gathered& g) {
  for (const auto& a : behavior.args) {
    std::string name(a.name);
    if (a.required && arguments.find(name) == arguments.end()) return Errorf("%s is required", name.c_str());
  }
  for (const auto& a : behavior.args) {
    std::string name(a.name);
    if (!a.orInputFlag.empty() && g.filledArgs.count(name) == 0 && g.given.count(FlagRole::kInputFile) == 0) {
      return Errorf("%s is required (or %s)", name.c_str(), std::string(a.orInputFlag).c_str());
    }
  }
  return {};
}

}  // namespace

cli::Result<Call> Server::Prepare(const Tool& t, const std::map<std::string, const JsonNode*>& arguments) {
  Gathered g;
  for (const auto& [name, value] : arguments) {
    auto it = t.props.find(name);
    if (it == t.props.end()) {
      std::string names;
      for (const auto& n : t.ArgumentNames()) names += (names.empty() ? "" : ", ") + n;
      return Errorf("unknown argument %s; the arguments of %s are %s", cli::Quote(name).c_str(),
                    t.Name().c_str(), names.c_str());
    }
    const Prop& p = it->second;
    cli::Status added = p.arg == nullptr ? addFlag(policy_, options_, name, *value, p, g)
                                         : addPositional(policy_, name, *value, *p.arg, g);
    if (!added) return Fail(added.error());
  }
  const cli::ToolBehavior& behavior = t.command->tool;
  if (auto st = checkLeftOut(behavior, arguments, g); !st) return Fail(st.error());
  Call call;
  bool deep = g.given.count(FlagRole::kRecursive) != 0;
  for (const auto& p : g.placed) {
    if (p.kind != cli::ArgKind::kFile && cli::IsDir(p.path)) {
      call.places.push_back({p.path, deep});
    } else {
      call.places.push_back({cli::DirName(p.path), false});
    }
  }
  bool writes = !behavior.readOnly && g.given.count(FlagRole::kInspectOnly) == 0;
  if (writes) {
    if (options_.readOnly) {
      return Errorf("--read-only: this server may not write files, and %s writes one", t.Name().c_str());
    }
    if (options_.overwrite && !t.overwriteFlag.empty()) g.flags.push_back("--" + t.overwriteFlag);
  }
  if (!behavior.defaultOutput.empty() && g.given.count(FlagRole::kOutputPath) == 0) {
    if (options_.readOnly) {
      return Errorf("--read-only: this server may not write files, and %s writes one", t.Name().c_str());
    }
    const std::string* outFlag = t.FlagFor(FlagRole::kOutputPath);
    if (outFlag == nullptr) return Errorf("%s has no output flag", t.Name().c_str());
    auto out = defaultOutput(policy_, behavior.defaultOutput, g.positional);
    if (!out) return Fail(out.error());
    g.flags.push_back("--" + *outFlag);
    g.flags.push_back(*out);
    call.places.push_back({cli::DirName(*out), false});
  }
  // Every value after "--" is a positional argument, so a text such as "--output=x" or "-5 degrees"
  // can never be read as a flag.
  call.args = std::move(g.flags);
  call.args.push_back("--");
  call.args.insert(call.args.end(), g.positional.begin(), g.positional.end());
  return call;
}

}  // namespace brindle::mcp
