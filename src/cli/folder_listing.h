// Listing the names in a folder. The folder is opened through the file system in force, so a
// listing inside the assistant server stays within its confinement.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/file_system.h"

namespace brindle::cli {

// One name in a folder, as the system gives it.
struct FolderEntry {
  std::string_view name;  // valid only during the visit; its data ends with a NUL for C calls
  unsigned char type;     // the dirent type (DT_DIR, DT_REG, DT_LNK...); DT_UNKNOWN when not said
  int folderFd;           // the folder being listed, for *at() calls about this entry
};

using FolderVisitor = std::function<void(const FolderEntry&)>;

// Calls visit for every entry of the folder at path except "." and "..", in the order the system
// gives them. Failing to open gives an "open" error, failing while reading a "readdir" error, both
// naming path; the entries visited before a read error stay visited.
Status ListFolder(FileSystem& fs, const std::string& path, const FolderVisitor& visit);

// The same for a folder the caller already holds open as fd (it stays open and the caller's);
// path names it in errors.
Status ListOpenFolder(const FileSystem& fs, int fd, const std::string& path, const FolderVisitor& visit);

// The same for a folder open as fd that the listing owns and closes, whatever happens: each
// system's side of the two above (folder_listing_linux.cpp, folder_listing_windows.cpp).
Status ListOwnedFolder(const FileSystem& fs, int fd, const std::string& path, const FolderVisitor& visit);

// The entry names of the folder at path, sorted by byte order. On a failure to read, the names
// read before it come with the error's status in *status when status is given.
std::vector<std::string> SortedFolderNames(FileSystem& fs, const std::string& path, Status* status = nullptr);

}  // namespace brindle::cli
