// End-to-end checks on the real binary: exit codes, streams and terminal style.
#include <gtest/gtest.h>

#include "support/testutil.h"

namespace brindle {
namespace {

using testing::RunBinary;

TEST(Binary, HelpVersionAndUnknown) {
  auto help = RunBinary({});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind(std::string("brindle ") + cli::kVersion + ": small fixes for photos, files and text.", 0), 0u);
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

}  // namespace
}  // namespace brindle
