// The order people expect for file names: img2 before img10.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindle::files {

// Natural order: runs of digits compare as numbers, letters without regard to case (upper case
// first when only the case differs).
bool NaturalLess(std::string_view a, std::string_view b);
void SortNatural(std::vector<std::string>& list);

}  // namespace brindle::files
