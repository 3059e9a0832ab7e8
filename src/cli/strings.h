// String helpers shared by every command: UTF-8 walking, code-point padding, case mapping and
// trimming.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindle::cli {

// Decodes one UTF-8 sequence at s[i]; returns the code point and sets len (1..4). Invalid or
// truncated input gives U+FFFD with len 1.
char32_t DecodeRune(std::string_view s, size_t i, size_t* len);
void AppendRune(std::string& out, char32_t r);
size_t RuneCount(std::string_view s);
bool ValidUTF8(std::string_view s);

// Pads with spaces on the right to width code points; longer text is left as it is.
std::string PadRight(std::string_view s, size_t width);

std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);
// The simple Unicode lower-case mapping of one code point.
char32_t ToLowerRune(char32_t r);
// Simple Unicode lower-case mapping of every code point. Bytes that are not valid UTF-8 are kept
// as they are, so different malformed texts never collapse into one.
std::string ToLowerUnicode(std::string_view s);
// The same into out (cleared first), for callers that reuse one buffer over many texts.
void ToLowerUnicodeInto(std::string_view s, std::string& out);
std::string_view TrimSpace(std::string_view s);
// Compares ASCII letters without case; every other byte must match exactly.
bool EqualFoldASCII(std::string_view a, std::string_view b);
// The Unicode White_Space property.
bool IsSpaceRune(char32_t r);
// Removes the characters drop picks from both ends of UTF-8 text. Bytes that are not valid
// UTF-8 are never dropped.
std::string_view TrimRunes(std::string_view s, bool (*drop)(char32_t));
// Removes Unicode white space from both ends.
std::string_view TrimUnicodeSpace(std::string_view s);

// Byte-wise Levenshtein distance, for "did you mean" suggestions.
int Distance(std::string_view a, std::string_view b);

}  // namespace brindle::cli
