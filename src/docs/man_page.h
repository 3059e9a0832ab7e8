// Manual pages in roff (the man macros): brindle(1) with the overview, one
// brindle-<long-name>(1) per command, and brindle-mcp(1) for the assistant server. Written from the command
// table and the flag declarations at build time, so the pages can never drift from what the program accepts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace brindle::docs {

// The overview page: every command with its summary, the assistant server (its help text is
// mcpHelp), exit codes, environment and the files brindle writes.
std::string OverviewPage(std::span<const cli::Command* const> commands,
                         const std::vector<cli::ExtraCommand>& extras, std::string_view mcpHelp,
                         std::string_view version);

// One command's page: synopsis under both names, flags with defaults and choices, examples,
// exit codes.
std::string CommandPage(const cli::Command& command, std::string_view version);

// The assistant server's page, brindle-mcp(1): its options from the declarations in server.flags
// (help is its help text), the protocol it speaks, what its confinement guarantees, exit codes.
std::string ServerPage(const cli::ExtraCommand& server, std::string_view help, std::string_view version);

// The page of an alias, brindle-<alias>(1): a ".so" request that man follows to the command's page.
// Empty for a command without an alias.
std::string AliasPage(const cli::Command& command);
// "brindle-" followed by the alias: the alias page's name.
std::string AliasPageName(const cli::Command& command);

// "brindle-" followed by the long name: the page's name, and its file name without ".1".
std::string PageName(const cli::Command& command);

// Text made safe for a roff text line: backslashes and dashes escaped, a leading dot or
// apostrophe neutralised.
std::string RoffText(std::string_view text);

}  // namespace brindle::docs
