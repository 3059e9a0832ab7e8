// The one file writer: bytes go to a temporary file beside the target, which takes the target's
// name only when everything was written, so a reader never sees half a file. A new name is made
// new by the kernel (a rename that refuses to replace), in the folder held open from start to
// end; a terminal, a device or a named pipe already at the target is written straight into.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "cli/error.h"
#include "cli/file_system.h"
#include "cli/io.h"

namespace brindle::cli {

inline constexpr const char* kTempPrefix = ".brindle-";

// A file's device and inode (on Windows its volume and file index).
using FileIdentity = std::pair<uint64_t, uint64_t>;

// What WriteFile may do to what it finds under the target's name.
struct WriteRules {
  // An existing regular file may be replaced (--force). Without it a file that is there, or
  // that appears while the bytes are written, makes the write fail and stays as it was.
  bool replace = false;
  // Files never replaced, even with replace: the inputs, compared at the moment of the rename.
  // Sorted; the caller keeps them alive for the write.
  std::span<const FileIdentity> keep = {};
  // The target's folder opened (Open with O_DIRECTORY) when the target was checked, or -1 to
  // open it now. Stays owned by the caller.
  int folderFd = -1;
};

// The refusals, worded the same wherever they are found.
// FileSystem::ReplaceRefusal: "... already exists (use --force ...)"
Error TakenError(const FileSystem& fs, const std::string& path);
// FileSystem::OverInputRefusal: "... would overwrite an input ..."
Error InputError(const FileSystem& fs, const std::string& path);
Error NotAFileError(const std::string& path, const char* kind);  // a folder, a socket...
// The kind of a node brindle never writes over ("folder", "socket", ...), or nullptr for a
// regular file, a character device or a pipe.
const char* UnwritableKind(unsigned mode);
// Whether mode is a node written straight into: a character device (a terminal, /dev/null) or a
// named pipe.
bool WrittenInPlace(unsigned mode);
// Whether st is this process's own standard output or standard error.
bool IsOwnOutput(const struct stat& st);

// Writes through a ".brindle-<n>" file in the target folder (created with parents), then renames
// it onto path under the rules. On failure nothing is left behind and an existing target is
// untouched. A character device or a pipe at path (or reached through a link there) is opened and
// written directly, with no temporary file; a folder, a socket, a block device or a link to
// anything else is refused. Every call goes through fs.
Status WriteFile(FileSystem& fs, const std::string& path, const std::function<Status(Sink&)>& write,
                 const WriteRules& rules = {});
Status SaveBytes(FileSystem& fs, const std::string& path, std::string_view bytes,
                 const WriteRules& rules = {});

}  // namespace brindle::cli
