// The built-in word list for passphrases.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace brindle::gen {

inline constexpr size_t kWordCount = 1024;

// The 1024 words in alphabetical order, split once on first use.
const std::vector<std::string_view>& WordList();

}  // namespace brindle::gen
