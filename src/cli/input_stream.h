// Reading a command's inputs a block at a time, in constant memory: one named file or standard
// input ("-"), or all the inputs of a run one after the other as ReadAll would join them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/fd.h"
#include "cli/file_system.h"
#include "cli/io.h"

namespace brindle::cli {

class Ctx;

// Blocks handed to callers: large enough that a read costs little per byte, small enough to stay
// in the caches while every pass of a command runs over it.
inline constexpr size_t kInputBlock = size_t{1} << 20;

// One input, open for reading. Errors come worded as ReadAll words them ("name: cause", or
// "cannot read standard input: cause").
class Input {
 public:
  // name "-" is standard input (with the keyboard hint when it is a terminal); anything else a
  // file opened through the run's file system. A folder fails at once.
  static Result<std::unique_ptr<Input>> Open(Ctx& ctx, const std::string& name);

  // Up to n bytes; 0 at the end.
  Result<size_t> Read(char* buf, size_t n);
  // Reads until buf holds n bytes or the input ends; returns how many it holds.
  Result<size_t> ReadFull(char* buf, size_t n);

  const std::string& name() const { return name_; }
  // The descriptor of a named input, or -1 for standard input.
  int fd() const { return fd_.get(); }
  // The size of a regular file, or -1 (standard input, a pipe, a device).
  int64_t size() const { return size_; }

 private:
  Input(std::string name, int fd, Source* stdinSource, int64_t size, const FileSystem* files)
      : name_(std::move(name)), fd_(fd), stdin_(stdinSource), size_(size), files_(files) {}
  std::string name_;
  Fd fd_;
  Source* stdin_;
  int64_t size_;
  const FileSystem* files_;  // words the read errors
};

// Checks that every named input (all but "-") can be opened and is no folder, so that a command
// that streams its result fails on a missing input before it writes anything. The first failure
// is returned worded as ReadAll words it.
Status CheckInputs(FileSystem& fs, const std::vector<std::string>& args);

// Calls fn with the bytes of every input in turn, a block at a time: the named inputs in order
// ("-" is standard input), or standard input alone when there are none. Stops at the first error
// of a read or of fn and returns it.
Status ForEachBlock(Ctx& ctx, const std::vector<std::string>& args,
                    const std::function<Status(std::string_view)>& fn);

// The same for one opened input.
Status ForEachBlock(Input& in, const std::function<Status(std::string_view)>& fn);

}  // namespace brindle::cli
