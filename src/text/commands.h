// The text commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::text {

std::vector<cli::Command> TextCommands();

cli::Command DedupeCommand();  // remove-duplicate-lines (text/dedupe.h)
cli::Command B64Command();     // base64-encode-decode (text/b64.h)
cli::Command WordCounterCommand();    // word-counter (text/wordcount.h)
cli::Command CaseConverterCommand();  // case-converter (text/caseconv.h)

}  // namespace brindle::text
