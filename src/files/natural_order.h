// The order people expect for file names (img2 before img10) and the Unicode lower case that the
// order and the --lower option of batch-rename-files are built on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindle::files {

// Natural order: runs of digits compare as numbers, letters without regard to case (upper case
// first when only the case differs).
bool NaturalLess(std::string_view a, std::string_view b);
void SortNatural(std::vector<std::string>& list);

// One code point in Unicode lower case.
char32_t LowerRune(char32_t r);
// Unicode lower case, rune by rune; bytes that are not valid UTF-8 stay as they are, so a name
// the file system accepts is never changed beyond its letters.
std::string LowerText(std::string_view s);

}  // namespace brindle::files
