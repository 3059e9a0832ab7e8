#include "cli/app.h"

#include <algorithm>

#include "cli/format.h"
#include "cli/run.h"
#include "cli/strings.h"

namespace brindle::cli {

namespace {

bool oneOf(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (s == n) return true;
  }
  return false;
}

}  // namespace

std::string_view GroupTitle(Group group) {
  switch (group) {
    case Group::kImages:
      return "Images";
    case Group::kFiles:
      return "Files";
    case Group::kTextData:
      return "Text & data";
    case Group::kGenerators:
      return "Generators";
  }
  return "";
}

std::vector<FlagSpec> Command::FlagSpecs() const {
  Flags flags;
  (void)setup(flags);
  return flags.Specs();
}

std::string Command::WebURL() const { return kWebBase + std::string(name); }

const Command* App::Find(const std::string& name) const {
  for (const Command* c : commands) {
    // An empty alias means the command has none, so an empty name must not match it.
    if (c->name == name || (!c->alias.empty() && c->alias == name)) return c;
  }
  return nullptr;
}

std::string App::HelpText() const {
  std::string out =
      Format("brindle %s: small fixes for photos, files and text. Everything runs on this computer.\n\n",
             version.c_str());
  out += "Usage:\n  brindle <command> [flags] [inputs]\n  brindle help <command>\n";
  for (Group group : kGroups) {
    out += "\n" + std::string(GroupTitle(group)) + "\n";
    for (const Command* c : commands) {
      if (c->group != group) continue;
      std::string alias = c->alias.empty() ? "" : "(" + std::string(c->alias) + ")";
      out += "  " + PadRight(c->name, 24) + " " + PadRight(alias, 12) + " " + std::string(c->summary) + "\n";
    }
  }
  if (!extras.empty()) {
    out += "\nFor coding assistants\n";
    for (const auto& e : extras) out += "  " + PadRight(e.name, 24) + " " + e.summary + "\n";
  }
  out += std::string("\nDownloads, checksums and the same tools in the browser: ") + kWebBase + "\n";
  return out;
}

std::string CommandHelp(const Command& command) {
  Flags flags;
  (void)command.setup(flags);
  const std::string name(command.name);
  std::string out = "brindle " + name;
  if (!command.alias.empty()) out += " (short: " + std::string(command.alias) + ")";
  out += "\n" + std::string(command.summary) + ".\n\nUsage:\n  brindle " + name + " " +
         std::string(command.usage) + "\n\nFlags:\n";
  out += flags.HelpText();
  if (!command.details.empty()) out += "\n" + std::string(command.details);
  out += "\nExamples:\n";
  for (std::string_view e : command.examples) out += "  " + std::string(e) + "\n";
  out += "\nWeb version: " + command.WebURL() + "\n";
  return out;
}

int App::Unknown(const std::string& name, IO io) const {
  std::string msg = "unknown command " + Quote(name);
  // Starting at 3 limits suggestions to a distance of 2 or less. Of equally close names the first
  // one met stays, and a long name is tried before its alias.
  int best = 3;
  std::string_view suggestion;
  for (const Command* c : commands) {
    for (std::string_view cand : {c->name, c->alias}) {
      // A missing alias would otherwise be only 2 away from a two-letter name and could displace a
      // real suggestion.
      if (cand.empty()) continue;
      int d = Distance(name, cand);
      if (d < best) {
        best = d;
        suggestion = cand;
      }
    }
  }
  if (!suggestion.empty()) msg += " (did you mean " + std::string(suggestion) + "?)";
  (void)io.err->Write("brindle: " + msg + "\nTry: brindle help\n");
  (void)io.err->Flush();
  return 2;
}

int App::Run(const std::vector<std::string>& args, IO io) const {
  auto print = [&](const std::string& text) { return PrintOrReport(io, text); };
  if (args.empty()) return print(HelpText());
  const std::string& first = args[0];
  if (oneOf(first, {"-V", "-v", "version", "-version", "--version"})) {
    return print(Format("brindle %s\n", version.c_str()));
  }
  if (oneOf(first, {"-h", "help", "-help", "--help"})) {
    if (args.size() < 2) return print(HelpText());
    for (const auto& e : extras) {
      if (e.name == args[1]) return e.run({"--help"}, io);
    }
    const Command* c = Find(args[1]);
    if (!c) return Unknown(args[1], io);
    return print(CommandHelp(*c));
  }
  for (const auto& e : extras) {
    if (e.name == first) return e.run(std::vector<std::string>(args.begin() + 1, args.end()), io);
  }
  const Command* c = Find(first);
  if (!c) return Unknown(first, io);
  return RunCommand(*c, std::vector<std::string>(args.begin() + 1, args.end()), io);
}

Captured Capture(const Command& command, const std::string& stdinText, const std::vector<std::string>& args,
                 FileSystem* files) {
  StringSource in(stdinText);
  StringSink out, err;
  IO io{&in, &out, &err, Style{}, false};
  io.files = files;
  Captured c;
  c.code = RunCommand(command, args, io);
  c.out = out.take();
  c.err = err.take();
  return c;
}

}  // namespace brindle::cli
