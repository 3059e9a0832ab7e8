#include "images/report_lines.h"

#include <algorithm>
#include <cmath>

#include "cli/format.h"
#include "cli/item_records.h"
#include "cli/numbers.h"
#include "cli/strings.h"
#include "cli/terminal_text.h"

namespace brindle::images {

size_t NameWidth(const std::vector<std::string>& args) {
  size_t w = 0;
  for (const auto& a : args) w = std::max(w, cli::RuneCount(cli::ShownName(a)));
  return std::min(w, kMaxNameWidth);
}

std::string Pad(std::string_view text, size_t width) { return cli::PadRight(cli::ShownName(text), width); }

std::string JoinNote(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  return std::string(a) + ", " + std::string(b);
}

std::string Plural(int64_t n, std::string_view word) {
  return n == 1 ? std::string(word) : std::string(word) + "s";
}

std::string Smaller(int64_t before, int64_t after) {
  int64_t p = 0;
  if (before > 0) {
    double d = static_cast<double>(before - after);
    double pct = d / static_cast<double>(before) * 100;
    p = static_cast<int64_t>(std::trunc(pct + (d < 0 ? -0.5 : 0.5)));
  }
  if (p < 0) return cli::Format("%lld%% larger", static_cast<long long>(-p));
  return cli::Format("%lld%% smaller", static_cast<long long>(p));
}

std::string SizeLine(int64_t before, int64_t after) {
  return cli::Format("%9s → %-9s %s", cli::FormatSize(before).c_str(), cli::FormatSize(after).c_str(),
                     Smaller(before, after).c_str());
}

void NoteLine(cli::Ctx& ctx, std::string_view name, std::string_view note, size_t width) {
  if (ctx.Recording()) {
    ctx.Record(cli::SkippedRecord(std::string(name), std::string(note)));
    return;
  }
  std::string dash = "-", text(note);
  if (ctx.style().on) {
    dash = ctx.style().Dim(dash);
    text = ctx.style().Dim(text);
  }
  ctx.Printf("%s %s  %s\n", dash.c_str(), Pad(name, width).c_str(), text.c_str());
}

}  // namespace brindle::images
