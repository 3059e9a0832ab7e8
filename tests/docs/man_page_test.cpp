#include "docs/man_page.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "docs/flag_words.h"
#include "mcp/server.h"
#include "registry/registry.h"
#include "support/testutil.h"

namespace brindle::docs {
namespace {

// Finds a command by its full name; an alias does not match. An unknown name marks the test as
// failed but still returns the first command, so the caller has a valid reference and can run to
// its end.
const cli::Command& command(const std::string& name) {
  for (const cli::Command* c : registry::Commands()) {
    if (c->name == name) return *c;
  }
  ADD_FAILURE() << "no command " << name;
  return *registry::Commands().front();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Standard output and exit status of a shell command; standard error joins standard output.
struct Shell {
  std::string out;
  // This is the raw wait status from pclose, not the exit code: 0 means success, but an exit code
  // of 1 shows up as 256 on Linux. It stays -1 if the command could not be started, so compare it
  // only with 0.
  int status = -1;
};
Shell shell(const std::string& cmd) {
  Shell r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

// A hyphen is escaped so that it stays a plain minus sign that can be copied into a shell. A dot
// or quote at the start of a line would make roff read it as a request, so \& goes in front; the
// dot in a.b needs nothing.
TEST(ManPage, RoffText) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : std::vector<Case>{
           {"plain", "plain"},
           {"--force", "\\-\\-force"},
           {"C:\\path", "C:\\epath"},
           {".brindle-x", "\\&.brindle\\-x"},
           {"'quoted'", "\\&'quoted'"},
           {"a.b", "a.b"},
           {"", ""},
       }) {
    EXPECT_EQ(RoffText(c.in), c.out) << c.in;
  }
}

TEST(ManPage, CommandPageCarriesTheDeclarations) {
  std::string page = CommandPage(command("compress-image"), "9.9.9");
  for (const char* part : {
           ".TH BRINDLE-COMPRESS-IMAGE 1 \"\" \"brindle 9.9.9\" \"User Commands\"\n",
           ".SH NAME\nbrindle\\-compress\\-image \\- Make JPEG and PNG pictures smaller\n",
           "\\fBbrindle compress\\-image\\fR [flags] <image>...\n",
           "\\fBbrindle compress\\fR [flags] <image>...\n",
           // Short name first, the meta word, the default; -h, --help closes the list.
           ".TP\n\\fB\\-q\\fR, \\fB\\-\\-quality\\fR \\fI1\\-100\\fR\nJPEG quality, 1\\-100. Default: "
           "\\fB80\\fR.\n",
           ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow this help.\n",
           ".SH EXAMPLES\n",
           ".SH \"EXIT STATUS\"\n",
           "https://brindle.tools/compress\\-image",
       }) {
    EXPECT_TRUE(contains(page, part)) << part << "\n---\n" << page;
  }
  // A default of 0 is not shown, as in the command help.
  EXPECT_FALSE(contains(page, "Default: \\fB0\\fR"));
  // Fixed choices are listed when the usage does not name them all already.
  EXPECT_FALSE(contains(CommandPage(command("case-converter"), "1"), "One of:"));
  const cli::Command shape{.name = "shape", .setup = [](cli::Flags& f) -> cli::RunFunc {
                             f.String("form", "round", "the `form` of the thing");
                             f.Choices({"round", "square"});
                             return nullptr;
                           }};
  EXPECT_TRUE(
      contains(CommandPage(shape, "1"),
               "The form of the thing. One of: \\fBround\\fR, \\fBsquare\\fR. Default: \\fBround\\fR.\n"));
  EXPECT_TRUE(contains(CommandPage(command("file-type-checker"), "1"), "With \\fB\\-\\-strict\\fR"));
  // A declared range is named where the usage does not give it; the parser refuses values outside.
  const cli::Command sized{.name = "sized", .setup = [](cli::Flags& f) -> cli::RunFunc {
                             f.Int("n", 3, "how many `items`");
                             f.Range(1, 9, "-n must be from 1 to 9");
                             f.Int("q,quality", 80, "quality, `1-100`");
                             f.Range(1, 100, "--quality must be from 1 to 100");
                             return nullptr;
                           }};
  std::string sizedPage = CommandPage(sized, "1");
  EXPECT_TRUE(contains(sizedPage, "How many items. From \\fB1\\fR to \\fB9\\fR. Default: \\fB3\\fR.\n"))
      << sizedPage;
  EXPECT_TRUE(contains(sizedPage, "Quality, 1\\-100. Default: \\fB80\\fR.\n")) << sizedPage;
}

TEST(ManPage, EveryCommandPageNamesEveryFlag) {
  for (const cli::Command* c : registry::Commands()) {
    std::string page = CommandPage(*c, "1");
    for (const auto& f : c->FlagSpecs()) {
      for (const auto& s : WordsFor(f).spellings) {
        // The closing \fR is part of the search, so a flag cannot pass by being the beginning of a
        // longer one.
        EXPECT_TRUE(contains(page, "\\fB" + RoffText(s) + "\\fR")) << c->name << " " << s;
      }
    }
  }
}

// A size is 1024-based (scripts rely on it): every flag that takes one says so, in its help and
// on its manual page.
TEST(ManPage, EverySizeFlagSaysWhatAKilobyteIs) {
  int sizeFlags = 0;
  for (const cli::Command* c : registry::Commands()) {
    const std::string page = CommandPage(*c, "1");
    for (const auto& f : c->FlagSpecs()) {
      if (f.kind != cli::FlagKind::kSize) continue;
      ++sizeFlags;
      EXPECT_TRUE(contains(f.usage, "1 KB = 1024 bytes")) << c->name << " --" << f.LongestName();
      EXPECT_TRUE(contains(page, RoffText("1 KB = 1024 bytes"))) << c->name;
    }
  }
  EXPECT_GT(sizeFlags, 0);
  // split-file's help gives the size for parts that fit a 1 GB stick in plain bytes.
  EXPECT_TRUE(contains(CommandPage(command("split-file"), "1"), "1000000000"));
}

TEST(ManPage, OverviewListsCommandsServerAndConventions) {
  auto commands = registry::Commands();
  std::string page = OverviewPage(commands, {mcp::MCPCommand()}, mcp::HelpText(), "1.2.3");
  for (const cli::Command* c : commands) {
    EXPECT_TRUE(
        contains(page, ".TP\n\\fB" + RoffText(c->name) + "\\fR (\\fB" + RoffText(c->alias) + "\\fR)\n"))
        << c->name;
    EXPECT_TRUE(contains(page, "\\fB" + RoffText(PageName(*c)) + "\\fR(1)")) << c->name;
  }
  for (const char* part :
       {".SH \"ASSISTANT SERVER\"\n", "brindle mcp [\\-\\-allow <folder>]...", ".SH \"EXIT STATUS\"\n",
        ".B NO_COLOR\n", ".SH FILES\n", ".SS \"Text & data\"\n", "brindle 1.2.3"}) {
    EXPECT_TRUE(contains(page, part)) << part;
  }
}

TEST(ManPage, ServerPageSaysWhatIsGuaranteed) {
  std::string page = ServerPage(mcp::MCPCommand(), mcp::HelpText(), "1.2.3");
  for (const char* part :
       {".TH BRINDLE-MCP 1 \"\" \"brindle 1.2.3\"", ".SH NAME\nbrindle\\-mcp \\- ", ".SH OPTIONS\n",
        "\\fB\\-\\-allow\\fR \\fIfolder\\fR", "\\fB\\-\\-read\\-only\\fR", "\\fB\\-\\-overwrite\\fR",
        ".SH CONFINEMENT\n", "RESOLVE_BENEATH", "Named pipes, devices and sockets are never opened",
        "\\fBnotifications/cancelled\\fR", ".SH \"EXIT STATUS\"\n",
        "  brindle mcp \\-\\-allow ~/Pictures\n"}) {
    EXPECT_TRUE(contains(page, part)) << part;
  }
  std::string overview = OverviewPage(registry::Commands(), {mcp::MCPCommand()}, mcp::HelpText(), "1.2.3");
  EXPECT_TRUE(contains(overview, "\\fBbrindle\\-mcp\\fR(1)\n")) << overview;
}

// The server's synopsis and options are its declarations, whatever they are.
TEST(ManPage, ServerOptionsComeFromTheDeclarations) {
  cli::ExtraCommand server = mcp::MCPCommand();
  std::string page = ServerPage(server, "", "1");
  EXPECT_TRUE(contains(page,
                       ".SH SYNOPSIS\n\\fBbrindle mcp\\fR [\\fB\\-\\-allow\\fR \\fIfolder\\fR]... "
                       "[\\fB\\-\\-overwrite\\fR] [\\fB\\-\\-read\\-only\\fR]\n"))
      << page;
  // The further lines of a usage join the first in one paragraph.
  EXPECT_TRUE(contains(page,
                       ".TP\n\\fB\\-\\-allow\\fR \\fIfolder\\fR\nA folder the tools may read and write; give "
                       "it once per folder. Without it, tools that take no files still work"))
      << page;
  server.flags.push_back({.names = {"v", "verbose"}, .usage = "say more", .kind = cli::FlagKind::kBool});
  page = ServerPage(server, "", "1");
  EXPECT_TRUE(contains(page, "[\\fB\\-\\-verbose\\fR]\n")) << page;
  EXPECT_TRUE(contains(page, ".TP\n\\fB\\-v\\fR, \\fB\\-\\-verbose\\fR\nSay more.\n")) << page;
}

// The overview counts the commands it lists, in words.
TEST(ManPage, OverviewCountsTheCommands) {
  struct Case {
    size_t n;
    const char* says;
  } cases[] = {{1, "one everyday fix "},
               {3, "three everyday fixes "},
               {21, "twenty-one everyday fixes "},
               {40, "forty everyday fixes "},
               {120, "120 everyday fixes "}};
  for (const Case& c : cases) {
    std::vector<const cli::Command*> rows(c.n, registry::Commands().front());
    std::string page = OverviewPage(rows, {}, "", "1");
    EXPECT_TRUE(contains(page, std::string("brindle is one program with ") + c.says)) << c.n;
  }
}

// The generated files, checked with the tools that read them.
#ifdef BRINDLE_DOCS_DIR
TEST(ManPage, GeneratedPagesPassGroffAndLexgrog) {
  if (shell("command -v man && command -v lexgrog").status != 0) GTEST_SKIP() << "man-db is not installed";
  std::string dir = std::string(BRINDLE_DOCS_DIR) + "/man";
  std::vector<std::string> pages = {"brindle", "brindle-mcp"};
  for (const cli::Command* c : registry::Commands()) pages.push_back(PageName(*c));
  for (const auto& p : pages) {
    std::string file = dir + "/" + p + ".1";
    Shell warnings = shell("MANWIDTH=80 man --warnings -E UTF-8 -l " + file + " >/dev/null");
    EXPECT_EQ(warnings.status, 0) << p;
    EXPECT_EQ(warnings.out, "") << p;
    Shell whatis = shell("lexgrog " + file);
    EXPECT_EQ(whatis.status, 0) << p << ": " << whatis.out;
    EXPECT_TRUE(contains(whatis.out, ": \"" + p + " - ")) << whatis.out;
  }
}
#endif

}  // namespace
}  // namespace brindle::docs
