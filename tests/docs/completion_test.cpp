#include "docs/completion.h"

#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/strings.h"
#include "docs/flag_words.h"
#include "mcp/server.h"
#include "registry/registry.h"
#include "support/testutil.h"

namespace brindle::docs {
namespace {

using testing::TempDir;

// Returns only standard output. The exit status is dropped, so callers that need it print it with
// echo $?, and a command that cannot be started looks like one without output.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The candidates bash offers for the words typed so far (the last one is being completed), as
// the completion function computes them from COMP_WORDS and COMP_CWORD, run in folder `cwd`.
std::set<std::string> candidates(const std::string& script, const std::vector<std::string>& words,
                                 const std::string& cwd) {
  // The scripts go in their own folder, apart from `cwd`, so they cannot turn up among the offered
  // file names.
  TempDir tmp;
  std::string body = "source " + tmp.Write("completion.bash", script) + "\nCOMP_WORDS=(";
  // Quoting keeps an empty last word as an element of the array. Unquoted it would vanish, and the
  // cases that complete after a space would test the wrong word.
  for (const auto& w : words) body += ShellQuote(w) + " ";
  // COMP_CWORD counts from 0, so two words give 1; the list must hold at least one word. With no
  // candidates printf still prints one empty line, which the loop below drops.
  body += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
          "\n_brindle\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  std::string file = tmp.Write("ask.bash", body);
  std::set<std::string> out;
  // The two bash options keep the user's own startup files from changing the result. The set
  // forgets order and duplicates, so neither is tested.
  for (const auto& line : testing::SplitLines(run("cd " + cwd + " && bash --norc --noprofile " + file))) {
    if (!line.empty()) out.insert(line);
  }
  return out;
}

// The mcp command is not in the registry and has to be passed in separately.
std::string bashScript() { return BashCompletion(registry::Commands(), {mcp::MCPCommand()}); }

TEST(Completion, ShellQuote) {
  EXPECT_EQ(ShellQuote("plain"), "'plain'");
  // A single quote cannot stand inside single quotes, so the quoted part is closed, an escaped
  // quote is added and a new part is opened.
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote(""), "''");
}

TEST(Completion, BashCandidates) {
  // One picture, one text file and one folder: compress offers all three without looking at the
  // file type, and --allow offers only the folder.
  TempDir files;
  files.Write("photo.jpg", "x");
  files.Write("notes.txt", "x");
  files.Write("album/a.png", "x");
  const std::set<std::string> cases = {"upper",  "lower", "title", "sentence", "camel",
                                       "pascal", "snake", "kebab", "constant"};
  struct Case {
    std::vector<std::string> words;
    std::set<std::string> want;
  };
  // In the rows with a separate = the value being completed follows the = and not the flag, so the
  // function has to look past it to find --to. The same row without the = must give the same
  // values.
  for (const Case& c : std::vector<Case>{
           {{"brindle", "com"}, {"compress-image", "compress"}},
           {{"brindle", "res"}, {"resize-image", "resize"}},
           {{"brindle", "--v"}, {"--version"}},
           {{"brindle", "help", "qr"}, {"qr-code-generator", "qr"}},
           {{"brindle", "help", "m"}, {}},  // help knows only the table
           {{"brindle", "case", "--to", ""}, cases},
           {{"brindle", "case-converter", "-to", "s"}, {"sentence", "snake"}},
           {{"brindle", "case", "--to", "=", ""}, cases},  // --to= split by COMP_WORDBREAKS
           {{"brindle", "case", "--to", "=", "k"}, {"kebab"}},
           {{"brindle", "convert", "--to", ""}, {"jpg", "png", "gif"}},
           {{"brindle", "hash", "-a", "sha"}, {"sha1", "sha256", "sha512"}},
           {{"brindle", "qr", "--level", ""}, {"L", "M", "Q", "H"}},
           {{"brindle", "compress", "--q"}, {"--quality"}},
           {{"brindle", "compress", "-q", ""}, {}},  // a number: nothing to offer
           {{"brindle", "compress", "--max", ""}, {}},
           {{"brindle", "compress", ""}, {"photo.jpg", "notes.txt", "album"}},
           {{"brindle", "compress", "-o", "al"}, {"album"}},
           {{"brindle", "mcp", "--allow", ""}, {"album"}},  // folders only
           {{"brindle", "mcp", "--r"}, {"--read-only"}},
           {{"brindle", "mcp", ""}, {}},
           {{"brindle", "uuid", "--u"}, {"--upper"}},
           {{"brindle", "nosuch", "--"}, {}},
       }) {
    std::string typed;
    for (const auto& w : c.words) typed += w + " ";
    EXPECT_EQ(candidates(bashScript(), c.words, files.path()), c.want) << typed;
  }
}

// Every declared flag of every command is offered after a dash, and nothing else.
TEST(Completion, BashOffersEveryDeclaredFlag) {
  std::string script = bashScript();
  TempDir cwd;
  for (const cli::Command* c : registry::Commands()) {
    // The help flags are not among the declared ones, so they are added by hand.
    std::set<std::string> want = {"-h", "--help"};
    for (const auto& f : c->FlagSpecs()) {
      for (const auto& s : WordsFor(f).spellings) want.insert(s);
    }
    EXPECT_EQ(candidates(script, {"brindle", std::string(c->alias), "-"}, cwd.path()), want) << c->name;
  }
}

// The other bash tests call _brindle directly and would pass even if the script never attached it
// to the brindle command. Here bash is asked to print the registration.
TEST(Completion, BashBindsTheFunction) {
  TempDir tmp;
  std::string file = tmp.Write("c.bash", bashScript());
  EXPECT_EQ(run("bash --norc --noprofile -c 'source " + file + " && complete -p brindle'"),
            "complete -F _brindle brindle\n");
}

TEST(Completion, ZshAndFishScripts) {
  auto commands = registry::Commands();
  std::string zsh = ZshCompletion(commands, {mcp::MCPCommand()});
  std::string fish = FishCompletion(commands, {mcp::MCPCommand()});
  EXPECT_EQ(zsh.rfind("#compdef brindle\n", 0), 0u);
  for (const char* part : {"'compress:Make JPEG and PNG pictures smaller'",
                           "'(-q --quality)--quality=[JPEG quality, 1-100]:1-100: '",
                           ":case:(upper lower title sentence camel pascal snake kebab constant)'",
                           "'(--allow)--allow=[a folder the tools may read and write; give it once per "
                           "folder]:folder:_files -/'"}) {
    EXPECT_NE(zsh.find(part), std::string::npos) << part;
  }
  for (const char* part : {"complete -c brindle -n __fish_use_subcommand -a 'case' -d 'Change the case",
                           "-n '__fish_seen_subcommand_from convert-image convert' -l to -x -a 'jpg png gif'",
                           "-n '__fish_seen_subcommand_from compress-image compress' -s q -l quality -x"}) {
    EXPECT_NE(fish.find(part), std::string::npos) << part;
  }
  // Syntax checks where the shells are installed.
  TempDir tmp;
  if (run("command -v zsh") != "") {
    EXPECT_EQ(run("zsh -n " + tmp.Write("_brindle", zsh) + " 2>&1; echo $?"), "0\n");
  }
  if (run("command -v fish") != "") {
    std::string file = tmp.Write("brindle.fish", fish);
    EXPECT_EQ(run("fish -n " + file + " 2>&1; echo $?"), "0\n");
    // fish computes the candidates itself: names first, then the values after --to.
    EXPECT_EQ(run("fish --no-config -c 'source " + file +
                  "; complete -C \"brindle com\"; complete -C \"brindle convert --to \"' | cut -f1"),
              "compress\ncompress-image\ngif\njpg\npng\n");
  }
}

// Brackets of every kind close in order outside PowerShell's strings ('...' with '' for a quote,
// "..." with a backtick escape) and comments: the script's structure, checked without PowerShell
// (which Debian does not package).
bool balancedOutsideStrings(const std::string& script) {
  std::string open;
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '#' && (i == 0 || script[i - 1] == '\n' || script[i - 1] == ' ')) {
      i = script.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '\'' || c == '"') {
      for (++i; i < script.size(); ++i) {
        if (c == '"' && script[i] == '`') {
          ++i;
        } else if (script[i] == c) {
          if (c == '\'' && i + 1 < script.size() && script[i + 1] == '\'') {
            ++i;
          } else {
            break;
          }
        }
      }
      if (i >= script.size()) return false;  // a string left open
      continue;
    }
    if (c == '{' || c == '(' || c == '[') open += c;
    if (c == '}' || c == ')' || c == ']') {
      const char want = c == '}' ? '{' : c == ')' ? '(' : '[';
      if (open.empty() || open.back() != want) return false;
      open.pop_back();
    }
  }
  return open.empty();
}

TEST(Completion, PowerShellScript) {
  const auto commands = registry::Commands();
  const std::string ps = PowerShellCompletion(commands, {mcp::MCPCommand()});
  EXPECT_EQ(ps.rfind("# PowerShell completion for brindle", 0), 0u);
  EXPECT_NE(ps.find("$brindleCompleter = {\n"), std::string::npos);
  EXPECT_TRUE(
      ps.ends_with("}.GetNewClosure()\n"
                   "Register-ArgumentCompleter -Native -CommandName brindle, brindle.exe -ScriptBlock "
                   "$brindleCompleter\n"));
  EXPECT_TRUE(balancedOutsideStrings(ps));
  // PowerShell's hashtables fold letter case, so a key given twice apart from case would stop the
  // script: the names, and each command's flags, are distinct without it.
  std::set<std::string> names;
  for (const cli::Command* c : commands) {
    for (std::string_view n : {c->name, c->alias}) {
      EXPECT_NE(ps.find("$brindleCommands['" + std::string(n) + "'] = $e\n"), std::string::npos) << n;
      EXPECT_TRUE(names.insert(cli::ToLowerASCII(n)).second) << n;
    }
    std::set<std::string> spellings;
    for (const auto& f : c->FlagSpecs()) {
      for (const auto& sp : WordsFor(f).spellings)
        EXPECT_TRUE(spellings.insert(cli::ToLowerASCII(sp)).second) << c->name << " " << sp;
    }
    for (const auto& f : c->FlagSpecs()) {
      for (const auto& sp : WordsFor(f).spellings) {
        EXPECT_NE(ps.find("    '" + sp + "' = '"), std::string::npos) << c->name << " " << sp;
      }
    }
  }
  for (const char* part : {
           "$brindleCommands['mcp'] = $e\n",
           "    '--allow' = 'a folder the tools may read and write; give it once per folder'\n",
           "  TakesValue = @('-allow', '--allow')\n",
           "    '--to' = @('jpg', 'png', 'gif')\n",
           "    '-to' = @('jpg', 'png', 'gif')\n",
           "    '--help' = 'show this help'\n",
       }) {
    EXPECT_NE(ps.find(part), std::string::npos) << part;
  }
  // Quotes in the table's words are doubled, so they cannot end the string.
  const cli::Command quoting{
      .name = "quote-it", .alias = "q", .summary = "say 'hi'", .setup = [](cli::Flags& f) -> cli::RunFunc {
        f.Bool("loud", "don't whisper");
        return nullptr;
      }};
  const std::array<const cli::Command*, 1> one = {&quoting};
  const std::string quoted = PowerShellCompletion(one, {});
  EXPECT_NE(quoted.find("Summary = 'say ''hi'''\n"), std::string::npos) << quoted;
  EXPECT_NE(quoted.find("    '--loud' = 'don''t whisper'\n"), std::string::npos) << quoted;
  EXPECT_TRUE(balancedOutsideStrings(quoted));
  EXPECT_FALSE(balancedOutsideStrings("@('open"));
  EXPECT_FALSE(balancedOutsideStrings("{ (} )"));
}

#ifdef BRINDLE_DOCS_DIR
TEST(Completion, GeneratedPowerShellScriptIsTheTables) {
  EXPECT_EQ(testing::ReadBytes(std::string(BRINDLE_DOCS_DIR) + "/completions/brindle.ps1"),
            PowerShellCompletion(registry::Commands(), {mcp::MCPCommand()}));
}
#endif

}  // namespace
}  // namespace brindle::docs
