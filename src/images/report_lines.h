// The per-file report lines the image commands print: the name column, sizes before and after,
// and the note of an input left alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run.h"

namespace brindle::images {

// The widest name column of the report lines.
inline constexpr size_t kMaxNameWidth = 42;

// The name column width: the longest argument as shown, in code points, at most 42.
size_t NameWidth(const std::vector<std::string>& args);
// The name as shown to people (cli::ShownName), padded to width code points.
std::string Pad(std::string_view text, size_t width);
std::string JoinNote(std::string_view a, std::string_view b);
std::string Plural(int64_t n, std::string_view word);
// "12% smaller" / "30% larger" (halves away from zero; 0 when before is not positive).
std::string Smaller(int64_t before, int64_t after);
// "%9s → %-9s %s" with both sizes and Smaller.
std::string SizeLine(int64_t before, int64_t after);
// "- <name padded>  <note>" on standard output, dash and note dimmed when styled.
void NoteLine(cli::Ctx& ctx, std::string_view name, std::string_view note, size_t width);

}  // namespace brindle::images
