#include "registry/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli/app.h"
#include "cli/flags.h"

namespace brindle::registry {
namespace {

bool pathRole(cli::FlagRole role) {
  return role == cli::FlagRole::kInputFile || role == cli::FlagRole::kOutputPath;
}

TEST(Registry, TwentyRowsInTheOrderHelpShows) {
  cli::App app;
  app.commands = Commands();
  std::vector<std::string> listed;
  std::istringstream help(app.HelpText());
  for (std::string line; std::getline(help, line);) {
    // Command lines: two spaces, the long name, then its alias in brackets.
    if (line.rfind("  ", 0) != 0 || line.find(" (") == std::string::npos || line[2] == ' ') continue;
    listed.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  std::vector<std::string> rows;
  for (const cli::Command* c : Commands()) rows.emplace_back(c->name);
  EXPECT_EQ(rows.size(), 20u);
  EXPECT_EQ(listed, rows);
}

TEST(Registry, NamesAliasesAndFlagsAreUnique) {
  std::set<std::string_view> names;
  for (const cli::Command* c : Commands()) {
    SCOPED_TRACE(std::string(c->name));
    EXPECT_FALSE(c->name.empty());
    EXPECT_FALSE(c->alias.empty());
    EXPECT_NE(c->name, c->alias);
    EXPECT_TRUE(names.insert(c->name).second) << "long name used twice";
    EXPECT_TRUE(names.insert(c->alias).second) << c->alias << " used twice";
    ASSERT_NE(c->setup, nullptr);
    std::set<std::string> flags = {"h", "help"};
    for (const cli::FlagSpec& f : c->FlagSpecs()) {
      for (const std::string& n : f.names)
        EXPECT_TRUE(flags.insert(n).second) << "flag " << n << " declared twice";
    }
  }
}

// A value that names a file is declared as one, so that a host checks it before a run: a text
// flag whose placeholder says file, folder or path has a path role, and only text flags have one.
TEST(Registry, FlagsThatNamePathsDeclareTheirRole) {
  for (const cli::Command* c : Commands()) {
    for (const cli::FlagSpec& f : c->FlagSpecs()) {
      SCOPED_TRACE(std::string(c->name) + " --" + f.LongestName());
      bool namesPath =
          f.kind == cli::FlagKind::kText && (f.meta == "file" || f.meta == "folder" || f.meta == "path");
      if (namesPath) {
        EXPECT_TRUE(pathRole(f.role));
      }
      if (pathRole(f.role)) {
        EXPECT_EQ(f.kind, cli::FlagKind::kText);
      }
    }
  }
}

}  // namespace
}  // namespace brindle::registry
