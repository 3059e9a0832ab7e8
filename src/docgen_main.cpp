// brindle_docgen: writes the manual pages and shell completions from the command table at build
// time, so that they always match the program.
//
//   brindle_docgen <folder>   ->  <folder>/man/*.1 (a ".so" page for each alias among them) and
//                                 <folder>/completions/{brindle,_brindle,brindle.fish,brindle.ps1}
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "cli/app.h"
#include "docs/completion.h"
#include "docs/man_page.h"
#include "mcp/server.h"
#include "registry/registry.h"

namespace {

// Creates the two output folders, then writes the overview page, a page per table command and the
// three completion scripts, all through this helper. It replaces existing files and returns false
// after naming the path it could not write, which main gathers into the exit code.
bool writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  // Closing first flushes the buffer, so the test below also catches errors that appear only then,
  // such as a full disk.
  f.close();
  if (!f) {
    std::fprintf(stderr, "brindle_docgen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brindle;
  if (argc != 2) {
    std::fprintf(stderr, "usage: brindle_docgen <folder>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(root / "man", ec);
  std::filesystem::create_directories(root / "completions", ec);
  if (ec) {
    std::fprintf(stderr, "brindle_docgen: cannot create folders under %s\n", argv[1]);
    return 1;
  }
  const std::span<const cli::Command* const> commands = registry::Commands();
  const std::vector<cli::ExtraCommand> extras = {mcp::MCPCommand()};

  bool ok = writeText(root / "man" / "brindle.1",
                      docs::OverviewPage(commands, extras, mcp::HelpText(), cli::kVersion));
  for (const cli::Command* c : commands) {
    ok = writeText(root / "man" / (docs::PageName(*c) + ".1"), docs::CommandPage(*c, cli::kVersion)) && ok;
    if (!c->alias.empty())
      ok = writeText(root / "man" / (docs::AliasPageName(*c) + ".1"), docs::AliasPage(*c)) && ok;
  }
  for (const cli::ExtraCommand& x : extras) {
    ok = writeText(root / "man" / ("brindle-" + x.name + ".1"),
                   docs::ServerPage(x, mcp::HelpText(), cli::kVersion)) &&
         ok;
  }
  ok = writeText(root / "completions" / "brindle", docs::BashCompletion(commands, extras)) && ok;
  ok = writeText(root / "completions" / "_brindle", docs::ZshCompletion(commands, extras)) && ok;
  ok = writeText(root / "completions" / "brindle.fish", docs::FishCompletion(commands, extras)) && ok;
  ok = writeText(root / "completions" / "brindle.ps1", docs::PowerShellCompletion(commands, extras)) && ok;
  return ok ? 0 : 1;
}
