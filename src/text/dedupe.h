// Duplicate-line removal: keeps the first occurrence of every line, in order, with its bytes and
// line end untouched; comparison may ignore case and surrounding white space.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace brindle::text {

// Cuts text after every line feed; each line keeps its own line feed, a last line without one is
// a line too, and an empty text has no lines.
std::vector<std::string_view> SplitLines(std::string_view text);

struct DedupeOptions {
  bool ignoreCase = false;  // compare with the simple Unicode lower-case mapping
  bool trim = false;        // compare with Unicode white space removed at both ends
  bool keepEmpty = false;   // lines whose key is empty are always kept
};

struct DedupeResult {
  std::string kept;     // the kept lines, byte for byte
  int64_t removed = 0;  // how many lines were dropped
};

// Hands the kept lines to emit as runs of consecutive lines (slices of text) and returns how many
// lines were dropped.
int64_t Dedupe(std::string_view text, const DedupeOptions& opts,
               const std::function<void(std::string_view)>& emit);
DedupeResult Dedupe(std::string_view text, const DedupeOptions& opts);

}  // namespace brindle::text
