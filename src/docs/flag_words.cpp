// Flag names as typed on the command line, and the kind of value a shell should offer.
#include "docs/flag_words.h"

#include <algorithm>

namespace brindle::docs {

namespace {

bool mentions(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

ValueHint hintFor(const cli::FlagSpec& flag) {
  if (!flag.choices.empty()) return ValueHint::kChoices;
  if (flag.kind != cli::FlagKind::kText) return ValueHint::kNone;  // numbers and sizes: nothing to list
  const bool output = flag.role == cli::FlagRole::kOutputPath;
  if (mentions(flag.meta, "folder")) return ValueHint::kFolder;
  if (output || mentions(flag.meta, "file") || mentions(flag.usage, " file") ||
      mentions(flag.usage, " folder") || mentions(flag.meta, "path")) {
    return ValueHint::kFile;
  }
  return ValueHint::kNone;  // free text such as a pattern or a Wi-Fi name
}

}  // namespace

FlagWords WordsFor(const cli::FlagSpec& flag) {
  FlagWords w;
  std::vector<std::string> names = flag.names;
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  for (const auto& n : names) w.spellings.push_back((n.size() == 1 ? "-" : "--") + n);
  w.takesValue = flag.kind != cli::FlagKind::kBool;
  w.hint = w.takesValue ? hintFor(flag) : ValueHint::kNone;
  return w;
}

std::string FlagDescription(const cli::FlagSpec& flag) {
  std::string text = flag.usage;
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::string FlagSummary(const cli::FlagSpec& flag) {
  std::string text = FlagDescription(flag);
  // A sentence ends at a period before a space or the end, not inside "1.5".
  for (size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + 1)) {
    if (at + 1 == text.size() || text[at + 1] == ' ') return text.substr(0, at);
  }
  return text;
}

cli::FlagSpec HelpFlag() {
  cli::FlagSpec h;
  h.names = {"h", "help"};
  h.usage = "show this help";
  h.kind = cli::FlagKind::kBool;
  return h;
}

}  // namespace brindle::docs
