// Path helpers with the rules output naming uses: the parts of a path, lexical cleaning and
// joining, and the few questions asked of the file at a path.
#pragma once

#include <string>
#include <string_view>

namespace brindle::cli {

std::string BaseName(std::string_view path);   // last element
std::string DirName(std::string_view path);    // "." when there is none
std::string Extension(std::string_view path);  // from the last dot of the last element, or ""
std::string CleanPath(std::string_view path);  // lexical: no //, no ./, .. resolved
std::string JoinPath(std::string_view dir, std::string_view name);
bool SameFile(const std::string& a, const std::string& b);
// lstat: anything at path, a broken link included.
bool Exists(const std::string& path);
bool IsDir(const std::string& path);  // follows links

// open(2) that also reaches paths longer than the system takes in one call (files deep in a
// tree): such a path is opened folder by folder. Returns the descriptor, or -1 with errno set.
int OpenLongPath(const std::string& path, int flags);

}  // namespace brindle::cli
