// The rows of the text commands, each defined in its own file, for the command table.
#pragma once

#include "cli/command.h"

namespace brindle::text {

extern const cli::Command kWordCounter;           // wordcount.cpp
extern const cli::Command kCaseConverter;         // caseconv.cpp
extern const cli::Command kRemoveDuplicateLines;  // dedupe.cpp
extern const cli::Command kBase64EncodeDecode;    // b64.cpp

}  // namespace brindle::text
