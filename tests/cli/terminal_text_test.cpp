#include "cli/terminal_text.h"

#include <gtest/gtest.h>

namespace brindle::cli {
namespace {

TEST(ShownName, QuotesOnlyWhatCouldActOnATerminal) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"my file (1).txt", "my file (1).txt"},
      {"it's \\ fine", "it's \\ fine"},  // printable: left alone, quotes and backslashes too
      {"Ünïcödé 写真.png", "Ünïcödé 写真.png"},
      {"a\x1b]0;pwned\x07"
       "b.txt",
       "$'a\\e]0;pwned\\ab.txt'"},
      {"\x1b[2Jx.jpg", "$'\\e[2Jx.jpg'"},
      {"line\nfeed", "$'line\\nfeed'"},
      {"tab\there", "$'tab\\there'"},
      {"it's\x01", "$'it\\'s\\x01'"},  // inside the quotes a quote and a backslash are escaped
      {"back\\slash\r", "$'back\\\\slash\\r'"},
      {"del\x7f", "$'del\\x7f'"},
      {"c\xff.txt", "$'c\\xff.txt'"},  // not UTF-8
      {"csi\xc2\x9b"
       "2J",
       "$'csi\\u009b2J'"},                                   // a C1 control
      {"evil\xe2\x80\xaegpj.exe", "$'evil\\u202egpj.exe'"},  // a right-to-left override
      {std::string("nul\0x", 5), "$'nul\\x00x'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownName(c.name), c.shown) << c.name;
    EXPECT_EQ(SafeForTerminal(c.name), c.name == c.shown) << c.name;
  }
}

TEST(SafeMessage, EscapesInPlaceAndKeepsLineFeeds) {
  EXPECT_EQ(SafeMessage("x.jpg is damaged: bad"), "x.jpg is damaged: bad");
  EXPECT_EQ(SafeMessage("\x1b[2Jx.jpg is damaged\nsecond line"), "\\e[2Jx.jpg is damaged\nsecond line");
  EXPECT_EQ(SafeMessage("c\xff.txt"), "c\\xff.txt");
}

}  // namespace
}  // namespace brindle::cli
