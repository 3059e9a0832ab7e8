// Writes brindle(1) and the brindle-<command>(1) pages in roff.
#include "docs/man_page.h"

#include "cli/format.h"

#include "cli/strings.h"
#include "docs/flag_words.h"

namespace brindle::docs {

namespace {

// The title line; the date is left empty so that a build is reproducible.
std::string titleLine(std::string_view page, std::string_view version) {
  return ".TH " + cli::ToUpperASCII(page) + " 1 \"\" \"brindle " + std::string(version) +
         "\" \"User Commands\"\n";
}

std::string bold(std::string_view s) { return "\\fB" + RoffText(s) + "\\fR"; }
std::string italic(std::string_view s) { return "\\fI" + RoffText(s) + "\\fR"; }

// Lines kept as written (examples, the assistant server's help).
std::string verbatim(std::string_view text) {
  std::string out = ".PP\n.nf\n.RS 4\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    out += line.empty() ? std::string("\\&") : RoffText(line);
    out += "\n";
    start = end + 1;
  }
  return out + ".RE\n.fi\n";
}

// strictOne: what the exit status 1 entry adds for a command with a strict flag ("" for none).
std::string exitStatus(std::string_view strictOne) {
  std::string s = ".SH \"EXIT STATUS\"\n";
  s += ".TP\n.B 0\nSuccess, also for help and the version line.\n";
  s += ".TP\n.B 1\nA failure: an input could not be read or an output could not be written. "
       "Each failed input is reported on standard error with the prefix \"brindle: \" and the "
       "remaining inputs are still handled.";
  s += strictOne;
  s += "\n.TP\n.B 2\nA usage error: an unknown command or flag, or a bad flag value. Nothing is "
       "read or written; the message ends with a hint such as \"Try: brindle help\".\n";
  return s;
}

std::string flagEntry(const cli::FlagSpec& flag) {
  FlagWords w = WordsFor(flag);
  std::string head;
  for (const auto& s : w.spellings) {
    if (!head.empty()) head += ", ";
    head += bold(s);
  }
  if (w.takesValue) head += " " + italic(flag.meta);
  std::string body = RoffText(flag.usage);
  if (!body.empty()) body[0] = static_cast<char>(cli::ToUpperASCII(body.substr(0, 1))[0]);
  if (!body.empty() && body.back() != '.') body += ".";
  // Most usages already name their values; the list is added only where one is missing.
  bool named = true;
  for (const auto& c : flag.choices) named = named && flag.usage.find(c) != std::string::npos;
  if (!named) {
    body += " One of:";
    for (size_t i = 0; i < flag.choices.size(); ++i) {
      body += (i == 0 ? " " : ", ") + bold(flag.choices[i]);
    }
    body += ".";
  }
  // A declared range, unless the usage already gives both its ends.
  const std::string low = flag.min ? cli::FormatG(*flag.min) : "",
                    high = flag.max ? cli::FormatG(*flag.max) : "";
  const bool rangeNamed = (low.empty() || flag.usage.find(low) != std::string::npos) &&
                          (high.empty() || flag.usage.find(high) != std::string::npos);
  if (!rangeNamed) {
    if (flag.min && flag.max) {
      body += " From " + bold(low) + " to " + bold(high) + ".";
    } else if (flag.min) {
      body += " At least " + bold(low) + ".";
    } else {
      body += " At most " + bold(high) + ".";
    }
  }
  if (!flag.def.empty() && flag.def != "0") body += " Default: " + bold(flag.def) + ".";
  return ".TP\n" + head + "\n" + body + "\n";
}

}  // namespace

std::string RoffText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string PageName(const cli::Command& command) { return "brindle-" + std::string(command.name); }

std::string CommandPage(const cli::Command& c, std::string_view version) {
  std::string s = titleLine(PageName(c), version);
  s += ".SH NAME\n" + RoffText(PageName(c)) + " \\- " + RoffText(c.summary) + "\n";
  s += ".SH SYNOPSIS\n";
  const std::string name(c.name), alias(c.alias);
  s += bold("brindle " + name) + " " + RoffText(c.usage) + "\n";
  if (!alias.empty()) s += ".br\n" + bold("brindle " + alias) + " " + RoffText(c.usage) + "\n";
  s += ".br\n" + bold("brindle help " + name) + "\n";
  s += ".SH DESCRIPTION\n" + RoffText(c.summary) + ".\n";
  if (!c.alias.empty()) {
    s += ".PP\nThe short name " + bold(c.alias) + " does the same as " + bold(c.name) + ".\n";
  }
  s += ".PP\nFlags may stand before, between or after the inputs; " + bold("--") +
       " ends the flags. A flag's value may follow as the next argument or after an equals sign "
       "(" +
       bold("--name=value") + ").\n";
  if (c.glob) {
    s += ".PP\nWildcards in the inputs (" + bold("*") + ", " + bold("?") + ", " + bold("[...]") +
         ") are expanded by brindle itself, so they work also where the shell leaves them alone.\n";
  }
  s += ".SH OPTIONS\n";
  const std::vector<cli::FlagSpec> flags = c.FlagSpecs();
  std::string strictOne;
  for (const auto& f : flags) {
    s += flagEntry(f);
    if (f.role == cli::FlagRole::kStrict && !c.strictFailure.empty()) {
      strictOne = " With " + bold("--" + f.LongestName()) + ", also when " + RoffText(c.strictFailure) + ".";
    }
  }
  s += flagEntry(HelpFlag());
  if (!c.examples.empty()) {
    std::string lines;
    for (std::string_view e : c.examples) lines += std::string(e) + "\n";
    s += ".SH EXAMPLES\n" + verbatim(lines);
  }
  s += exitStatus(strictOne);
  s += ".SH \"SEE ALSO\"\n" + bold("brindle") +
       "(1)\n.PP\nThe same tool in the browser: " + RoffText(c.WebURL()) + "\n";
  return s;
}

std::string OverviewPage(std::span<const cli::Command* const> commands,
                         const std::vector<cli::ExtraCommand>& extras, std::string_view mcpHelp,
                         std::string_view version) {
  std::string s = titleLine("brindle", version);
  s += ".SH NAME\nbrindle \\- small fixes for photos, files and text\n";
  s += ".SH SYNOPSIS\n" + bold("brindle") + " " + italic("command") + " [" + italic("flags") + "] [" +
       italic("inputs") + "]\n.br\n" + bold("brindle help") + " [" + italic("command") + "]\n.br\n" +
       bold("brindle --version") + "\n";
  for (const auto& x : extras) {
    s += ".br\n" + bold("brindle " + x.name) + " [" + italic("flags") + "]\n";
  }
  s += ".SH DESCRIPTION\n"
       "brindle is one program with twenty everyday fixes for photos, files and text. "
       "Everything runs on this computer: it uses no network and keeps no configuration or state "
       "between runs.\n"
       ".PP\nEach command has a long name and a short alias. Commands read the files named on "
       "the command line, or standard input when there are none, and write their results on "
       "standard output. Commands that report results have a " +
       bold("--json") +
       " form for scripts.\n"
       ".PP\n" +
       bold("brindle help") + " " + italic("command") + " and " + bold("brindle") + " " + italic("command") +
       " " + bold("--help") + " show the flags of a command; each command also has its own manual page.\n";
  s += ".SH COMMANDS\n";
  for (cli::Group g : cli::kGroups) {
    s += ".SS \"" + RoffText(cli::GroupTitle(g)) + "\"\n";
    for (const cli::Command* c : commands) {
      if (c->group != g) continue;
      s += ".TP\n" + bold(c->name);
      if (!c->alias.empty()) s += " (" + bold(c->alias) + ")";
      // \% keeps groff from hyphenating the page name.
      s += "\n" + RoffText(c->summary) + ". See \\%" + bold(PageName(*c)) + "(1).\n";
    }
  }
  if (!extras.empty()) {
    s += ".SH \"ASSISTANT SERVER\"\n";
    for (const auto& x : extras) s += ".TP\n" + bold(x.name) + "\n" + RoffText(x.summary) + ".\n";
    s += verbatim(mcpHelp);
  }
  s += exitStatus("");
  s += ".SH ENVIRONMENT\n"
       ".TP\n.B NO_COLOR\nWhen set to any non-empty value, output carries no colours.\n"
       ".TP\n.B TERM\nThe terminal type; \\(lqdumb\\(rq turns colours off.\n"
       ".TP\n.B COLORTERM\n.TQ\n.B WT_SESSION\n.TQ\n.B TERM_PROGRAM\n"
       "Consulted to tell whether the terminal shows full (24-bit) colour.\n"
       ".PP\nColours are used only when standard output is a terminal. No other variable and no "
       "configuration file is read.\n";
  s += ".SH FILES\n"
       "brindle reads only the files it is given and writes only new files: next to each input "
       "with a tag in the name (for example " +
       bold("photo-small.jpg") +
       "), or under the path "
       "given with " +
       bold("-o") +
       ". It never changes an input in place, never writes over an "
       "existing file unless " +
       bold("--force") +
       " is given, and never deletes anything. "
       "Each file is first written to a temporary " +
       bold(".brindle-") +
       "* file in the "
       "target folder and then renamed into place, so a failed run leaves no half-written "
       "file behind.\n";
  s += ".SH \"SEE ALSO\"\n";
  for (size_t i = 0; i < commands.size(); ++i) {
    s += bold(PageName(*commands[i])) + "(1)" + (i + 1 < commands.size() ? ",\n" : "\n");
  }
  return s;
}

}  // namespace brindle::docs
