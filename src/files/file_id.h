// The identity of a file-system object (its device and inode), which tells hard links and
// other names of one file apart from copies, and a hash for keeping identities in a set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace brindle::files {

// The device (on Windows the volume serial number) and the inode (the file index).
using FileId = std::pair<uint64_t, uint64_t>;

struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.first) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(id.second));
  }
};

}  // namespace brindle::files
