// Writes brindle(1) and the brindle-<command>(1) pages in roff.
#include "docs/man_page.h"

#include <algorithm>

#include "cli/format.h"
#include "cli/strings.h"
#include "docs/flag_words.h"
#include "docs/manual_text.h"

namespace brindle::docs {

namespace {

// The title line; the date is left empty so that a build is reproducible.
std::string titleLine(std::string_view page, std::string_view version) {
  // The page name goes in upper case: brindle-du becomes BRINDLE-DU. A double quote in version
  // would end the quoted argument early.
  return ".TH " + cli::ToUpperASCII(page) + " 1 \"\" \"brindle " + std::string(version) +
         "\" \"User Commands\"\n";
}

// The text is escaped first and the font switches are added after, so their backslashes survive.
// Never pass the result through RoffText again: \fB would become \efB and print as text.
std::string bold(std::string_view s) { return "\\fB" + RoffText(s) + "\\fR"; }
std::string italic(std::string_view s) { return "\\fI" + RoffText(s) + "\\fR"; }

// Lines kept as written (examples, the assistant server's help).
std::string verbatim(std::string_view text) {
  // .nf turns filling off and .RS 4 indents; both are undone in reverse order at the end. Lines
  // are escaped one by one because RoffText guards only the first character it is given.
  std::string out = ".PP\n.nf\n.RS 4\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text, and a closing newline adds no
    // empty line: "a\nb" and "a\nb\n" give the same two lines.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // An empty line becomes the zero-width \&, so no bare blank line reaches roff.
    out += line.empty() ? std::string("\\&") : RoffText(line);
    out += "\n";
    start = end + 1;
  }
  return out + ".RE\n.fi\n";
}

// strictOne: what the exit status 1 entry adds for a command with a strict flag ("" for none);
// onSignal: what a signal does where it is not the common way ("" for that).
std::string exitStatus(std::string_view strictOne, std::string_view onSignal) {
  std::string s = ".SH \"EXIT STATUS\"\n";
  s += ".TP\n.B 0\nSuccess, also for help and the version line.\n";
  s += ".TP\n.B 1\nA failure: an input could not be read or an output could not be written. "
       "Each failed input is reported on standard error with the prefix \"brindle: \" and the "
       "remaining inputs are still handled.";
  s += strictOne;
  s += "\n.TP\n.B 2\nA usage error: an unknown command or flag, or a bad flag value. Nothing is "
       "read or written; the message ends with a hint such as \"Try: brindle help\".\n";
  s += ".PP\n";
  if (onSignal.empty()) {
    s += "Stopped by a signal (SIGINT from Ctrl+C, SIGTERM or SIGHUP), brindle removes any temporary "
         "file it was writing and ends by that signal, which a shell reports as 128 plus its number "
         "(130 for Ctrl+C). Files already finished stay.\n";
  } else {
    s += RoffText(onSignal) + "\n";
  }
  return s;
}

// A count as a word ("twenty"), as prose spells small numbers; digits from a hundred on.
std::string countWord(size_t n) {
  static constexpr const char* kOnes[] = {"no",      "one",     "two",       "three",    "four",
                                          "five",    "six",     "seven",     "eight",    "nine",
                                          "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                          "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
  static constexpr const char* kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                                          "fifty", "sixty", "seventy", "eighty", "ninety"};
  if (n < 20) return kOnes[n];
  if (n >= 100) return std::to_string(n);
  std::string word = kTens[n / 10];
  if (n % 10 != 0) word += std::string("-") + kOnes[n % 10];
  return word;
}

// How sizes are written and shown: the rules of cli::ParseSize and cli::FormatSize.
std::string sizesSection() {
  return ".SH SIZES\n"
         "A size is a number of bytes, or a number with a unit: " +
         bold("KB") + ", " + bold("MB") + ", " + bold("GB") + " or " + bold("TB") +
         " (also written K, M, G, T or KiB, MiB, GiB, TiB, in any letter case, with or without a space "
         "before the unit). The units are binary: 1 KB = 1024 bytes, 1 MB = 1024 KB = 1048576 bytes, "
         "1 GB = 1024 MB, 1 TB = 1024 GB. A fraction is allowed (" +
         bold("1.5MB") +
         ") and rounded to a whole byte; a plain number, or one ending in B, is bytes.\n"
         ".PP\nSizes in reports use the same units: below 1 KB in bytes (\\(lq512 B\\(rq), above it with "
         "two, one or no decimals (\\(lq1.50 KB\\(rq, \\(lq25.0 MB\\(rq, \\(lq512 MB\\(rq). JSON "
         "output gives every size as a whole number of bytes.\n";
}

// The examples of the manual table: what each does, then the line as typed.
std::string examplesSection(std::span<const ManualExample> examples) {
  std::string s = ".SH EXAMPLES\n";
  for (const ManualExample& e : examples) {
    s += ".PP\n" + RoffText(e.says) + "\n" + verbatim(std::string(e.line) + "\n");
  }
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
  std::string body = RoffText(FlagDescription(flag));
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
      // A bare dash may be set as a typographic hyphen, which breaks flags copied from the page;
      // \- prints a minus.
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A dot or apostrophe opens a roff request only at the start of a line, so one zero-width \& in
  // front is enough. Later lines of the text are not checked: a caller with several lines must
  // split them first.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string PageName(const cli::Command& command) { return "brindle-" + std::string(command.name); }

std::string AliasPageName(const cli::Command& command) { return "brindle-" + std::string(command.alias); }

std::string AliasPage(const cli::Command& command) {
  if (command.alias.empty()) return "";
  return ".so man1/" + PageName(command) + ".1\n";
}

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
  if (!c.details.empty()) s += verbatim(c.details);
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
  const ManualText* manual = ManualFor(c);
  if (manual != nullptr && !manual->metadata.empty())
    s += ".SH \"METADATA AND COLOUR\"\n" + RoffText(manual->metadata) + "\n";
  const bool takesSize = std::any_of(flags.begin(), flags.end(),
                                     [](const cli::FlagSpec& f) { return f.kind == cli::FlagKind::kSize; });
  if (takesSize || (manual != nullptr && manual->showsSizes)) s += sizesSection();
  if (manual != nullptr && !manual->examples.empty()) {
    s += examplesSection(manual->examples);
  } else if (!c.examples.empty()) {
    std::string lines;
    for (std::string_view e : c.examples) lines += std::string(e) + "\n";
    s += ".SH EXAMPLES\n" + verbatim(lines);
  }
  s += exitStatus(strictOne, manual != nullptr ? manual->onSignal : std::string_view());
  s += ".SH \"SEE ALSO\"\n" + bold("brindle") +
       "(1)\n.PP\nThe same tool in the browser: " + RoffText(c.WebURL()) + "\n";
  return s;
}

std::string ServerPage(const cli::ExtraCommand& server, std::string_view help, std::string_view version) {
  const std::string page = "brindle-" + server.name;
  std::string s = titleLine(page, version);
  s += ".SH NAME\n" + RoffText(page) + " \\- serve the brindle tools to a coding assistant over MCP\n";
  s += ".SH SYNOPSIS\n" + bold("brindle " + server.name);
  for (const cli::FlagSpec& f : server.flags) {
    s += " [" + bold("--" + f.LongestName());
    if (f.kind != cli::FlagKind::kBool) s += " " + italic(f.meta);
    s += f.repeated ? "]..." : "]";
  }
  s += "\n.br\n" + bold("brindle help " + server.name) + "\n";
  s += ".SH DESCRIPTION\n" + bold("brindle mcp") +
       " is a Model Context Protocol server. A coding assistant starts it, writes JSON-RPC 2.0 "
       "messages to its standard input, one a line, and reads one message a line from its standard "
       "output; nothing else is written there. Every brindle command is a tool named " +
       bold("brindle_") + italic("command") +
       ", which runs the command inside the server and returns what it printed and the files it "
       "wrote. Nothing leaves the computer.\n"
       ".PP\nThe server speaks the protocol revisions 2026\\-07\\-28 (each request names it; there "
       "is no handshake), 2025\\-11\\-25, 2025\\-06\\-18, 2025\\-03\\-26 and 2024\\-11\\-05 "
       "(opened with " +
       bold("initialize") +
       "). A request that names another revision is refused with the list.\n"
       ".PP\nTool calls run one at a time, in the order they come, while the server goes on reading: "
       "a " +
       bold("ping") + " is answered at once, " + bold("notifications/cancelled") +
       " stops the running call (or drops a waiting one) and no answer is sent for it, and a call "
       "that asks with a " +
       bold("progressToken") + " gets " + bold("notifications/progress") +
       " a few times a second from the counts of its command (inputs done, bytes read). At the end "
       "of standard input the calls already sent are finished and answered, then the server exits.\n"
       ".PP\nMember names are matched exactly as written. A message in which an object has the same "
       "name twice, also apart from letter case, is refused as a whole, so that no layer between the "
       "assistant and the server can read it differently; so is a request whose id is null. A "
       "request without an id is a notification and is never run.\n";
  s += ".SH OPTIONS\n";
  for (const cli::FlagSpec& f : server.flags) s += flagEntry(f);
  s += flagEntry(HelpFlag());
  s += ".PP\nA help request is one wherever it stands among the options; nothing is started then.\n";
  s += verbatim(help);
  s += ".SH FOLDERS\n"
       "A leading " +
       bold("~") + " in an " + bold("--allow") + " folder stands for the home folder (from " + bold("HOME") +
       ", or the password database when it is not set), since an assistant's configuration starts "
       "the server without a shell. The root of the file system (also when reached as " +
       bold(".") + ", through a link or with " + bold("..") +
       ") and an empty value are refused. A relative path a tool is given is taken inside the first "
       "allowed folder.\n";
  s += ".SH CONFINEMENT\n"
       "Every path a tool opens, lists, creates, renames or removes is opened beneath a handle of an "
       "allowed folder, taken once at start, with " +
       bold("openat2") +
       "(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS). This covers the paths the assistant sends and "
       "those a command finds by itself (the parts a join lists, the entries of a folder walk, the "
       "names inside a checksum file). Symbolic links and chains of them, " +
       bold("..") + ", links into " + bold("/proc") +
       " and folders swapped for links while a call runs cannot lead outside; temporary files are "
       "made and renamed beneath the same handle. The server does not start on a kernel without " +
       bold("openat2") +
       " (Linux 5.6 and later).\n"
       ".PP\nBefore a command runs, each path is resolved and checked against the allowed folders. "
       "Named pipes, devices and sockets are never opened. A value the assistant gives is never read "
       "as a flag, also when it begins with a dash. With " +
       bold("--read-only") +
       ", every write is refused by the file system layer as well.\n"
       ".PP\nA call returns at most 8 MiB; past that the command is stopped and the answer says to "
       "write to a file. A call that runs out of memory is an error answer. Either way the server "
       "answers and goes on.\n";
  s += ".SH EXAMPLES\nIn an assistant's MCP settings:\n" +
       verbatim(
           "{\n  \"mcpServers\": {\n    \"brindle\": {\n      \"command\": \"brindle\",\n"
           "      \"args\": [\"mcp\", \"--allow\", \"~/Pictures\"]\n    }\n  }\n}\n");
  s += ".SH \"EXIT STATUS\"\n"
       ".TP\n.B 0\nStandard input ended (and every call sent was answered), or the help was shown.\n"
       ".TP\n.B 1\nStandard input could not be read or standard output could not be written.\n"
       ".TP\n.B 2\nA start-up error: an unknown option, a folder that does not exist or is refused, "
       "or " +
       bold("--read-only") + " with " + bold("--overwrite") + ".\n";
  s += ".SH \"SEE ALSO\"\n" + bold("brindle") + "(1)\n";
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
       "brindle is one program with " +
       countWord(commands.size()) + (commands.size() == 1 ? " everyday fix" : " everyday fixes") +
       " for photos, files and text. "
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
    for (const auto& x : extras) {
      s += ".TP\n" + bold(x.name) + "\n" + RoffText(x.summary) + ". See \\%" + bold("brindle-" + x.name) +
           "(1).\n";
    }
    s += verbatim(mcpHelp);
  }
  s += exitStatus("", "");
  s += sizesSection();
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
  for (size_t i = 0; i < commands.size(); ++i) s += bold(PageName(*commands[i])) + "(1),\n";
  for (size_t i = 0; i < extras.size(); ++i) {
    s += bold("brindle-" + extras[i].name) + "(1)" + (i + 1 < extras.size() ? ",\n" : "\n");
  }
  if (extras.empty() && !commands.empty()) s.replace(s.size() - 2, 2, "\n");
  return s;
}

}  // namespace brindle::docs
