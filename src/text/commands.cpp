/*
 * Builds the list of text commands; the order of the push_back calls is the order of the returned
 * rows.
 */
#include "text/commands.h"

#include "text/b64.h"
#include "text/caseconv.h"
#include "text/dedupe.h"
#include "text/wordcount.h"

namespace brindle::text {

std::vector<cli::Command> TextCommands() {
  std::vector<cli::Command> list;
  list.push_back(DedupeCommand());
  list.push_back(B64Command());
  list.push_back(WordCounterCommand());
  list.push_back(CaseConverterCommand());
  return list;
}

}  // namespace brindle::text
