// Duplicate-line removal: keeps the first occurrence of every line, in order, with its bytes and
// line end untouched; comparison may ignore case and surrounding white space.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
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

// Removes repeated lines from a text that arrives in pieces of any size (a line may be split
// between pieces). It keeps one copy of every distinct key it has seen, and nothing else: the
// memory of a run is that of the distinct lines, never that of the whole input.
class LineDeduper {
 public:
  explicit LineDeduper(DedupeOptions opts) : opts_(opts) {}
  // Hands the kept lines settled so far to emit, as runs of consecutive lines.
  void Feed(std::string_view text, const std::function<void(std::string_view)>& emit);
  // The last line, if it has no line feed.
  void Finish(const std::function<void(std::string_view)>& emit);
  int64_t removed() const { return removed_; }

 private:
  // Keys are copied into blocks of this size (a longer key gets a block of its own).
  static constexpr size_t kKeyBlock = size_t{1} << 20;
  bool keep(std::string_view line);
  std::string_view remember(std::string_view key);

  DedupeOptions opts_;
  std::unordered_set<std::string_view> seen_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockSize_ = 0, blockUsed_ = 0;
  std::string scratch_, carry_;
  int64_t removed_ = 0;
};

// Hands the kept lines to emit as runs of consecutive lines (slices of text) and returns how many
// lines were dropped.
int64_t Dedupe(std::string_view text, const DedupeOptions& opts,
               const std::function<void(std::string_view)>& emit);
DedupeResult Dedupe(std::string_view text, const DedupeOptions& opts);

}  // namespace brindle::text
