// End-to-end checks on the real binary: exit codes, streams and terminal style.
#include <gtest/gtest.h>

#include "support/testutil.h"

namespace brindle {
namespace {

using testing::RunBinary;

TEST(Binary, HelpVersionAndUnknown) {
  auto help = RunBinary({});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind(
                std::string("brindle ") + cli::kVersion + ": small fixes for photos, files and text.", 0),
            0u);
  EXPECT_EQ(help.err, "");
  auto v = RunBinary({"--version", "extra"});
  EXPECT_EQ(v.out, std::string("brindle ") + cli::kVersion + "\n");
  auto u = RunBinary({"nosuchcommand"});
  EXPECT_EQ(u.code, 2);
  EXPECT_EQ(u.out, "");
  EXPECT_EQ(u.err, "brindle: unknown command \"nosuchcommand\"\nTry: brindle help\n");
}

TEST(Binary, NoColourWhenNotATerminal) {
  // Standard output is a file here: no escape sequences even with a colour terminal named.
  auto p = RunBinary({}, "", "", {"TERM=xterm-256color", "COLORTERM=truecolor"});
  EXPECT_EQ(p.out.find('\x1b'), std::string::npos);
}

TEST(Binary, HelpForRenameListsEveryPatternToken) {
  auto p = RunBinary({"help", "rename"});
  EXPECT_EQ(p.code, 0);
  for (const char* token : {"{name}", "{ext}", "{n}", "{n:3}", "{date}", "{taken}", "{time}", "{{"}) {
    EXPECT_NE(p.out.find("\n  " + std::string(token) + " "), std::string::npos) << token << "\n" << p.out;
  }
}

// Checksum lines survive a shell pipeline with sha256sum in both directions, awkward names included.
TEST(Binary, ChecksumFilesRoundTripWithSha256sum) {
  if (!testing::HaveTool("sha256sum")) GTEST_SKIP() << "sha256sum not installed";
  testing::TempDir dir;
  dir.Write("line\nfeed", "1");
  dir.Write("back\\slash", "2");
  dir.Write("plain name.txt", "3");
  int code = -1;
  std::string out = testing::Shell("cd '" + dir.path() +
                                       "' && '" BRINDLE_BINARY
                                       "' hash -- * > OURS && "
                                       "sha256sum -c OURS && sha256sum -- *e* > GNU && '" BRINDLE_BINARY
                                       "' hash --check GNU 2>&1",
                                   &code);
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace brindle
