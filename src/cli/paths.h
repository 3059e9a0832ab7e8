// Path helpers with the rules output naming uses: the parts of a path, lexical cleaning and
// joining, and the few questions asked of the file at a path.
#pragma once

#include <string>
#include <string_view>

namespace brindle::cli {

// On Windows the backslash separates path elements too, and a path may start with a drive
// ("C:/") or a network share ("//server/share/"). What the program writes uses the slash.
#ifdef _WIN32
inline constexpr bool kBackslashSeparates = true;
#else
inline constexpr bool kBackslashSeparates = false;
#endif
bool IsPathSeparator(char c);
// The position of the last separator, or npos.
size_t LastPathSeparator(std::string_view path);
// The length of the root prefix: "/" (1), and on Windows also "C:/" (3), "C:" (2) or
// "//server/share/"; 0 for a relative path.
size_t RootLength(std::string_view path);
bool IsAbsolutePath(std::string_view path);

std::string BaseName(std::string_view path);   // last element
std::string DirName(std::string_view path);    // "." when there is none
std::string Extension(std::string_view path);  // from the last dot of the last element, or ""
std::string CleanPath(std::string_view path);  // lexical: no //, no ./, .. resolved
std::string JoinPath(std::string_view dir, std::string_view name);
}  // namespace brindle::cli
