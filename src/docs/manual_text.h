// What each command's manual page says beyond its declarations: what becomes of a picture's
// metadata and colour, whether it shows byte sizes, and examples that work as written. Kept in
// one table keyed by the command's row, so each fact has one place.
#pragma once

#include <span>
#include <string_view>

#include "cli/command.h"

namespace brindle::docs {

struct ManualExample {
  // A shell line that works in a folder holding the files it names (the documentation tests run
  // every one of them in such a folder).
  std::string_view line;
  std::string_view says;  // what it does, as a sentence
};

struct ManualText {
  const cli::Command* command = nullptr;  // the row
  std::string_view metadata = {};         // what becomes of metadata and colour; "" where it does not apply
  bool showsSizes = false;                // its reports give byte sizes in KB, MB, ...
  // What a signal (Ctrl+C) does where the command does not end at once as the others do ("" for
  // that common way).
  std::string_view onSignal = {};
  std::span<const ManualExample> examples = {};
};

// Every command's entry, in no particular order.
std::span<const ManualText> ManualTexts();
// The entry of this command's row; null when it has none.
const ManualText* ManualFor(const cli::Command& command);

}  // namespace brindle::docs
