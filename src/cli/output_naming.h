// Output names: next to the input with a tag, or under -o; the overwrite refusals; and the
// writes of one batch, which never replace an input and never write one path twice.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/atomic_write.h"
#include "cli/error.h"
#include "cli/file_system.h"
#include "cli/io.h"

namespace brindle::cli {

// What the outputs of one run share: the paths written so far, the inputs' identities and the
// output folders held open since they were checked. Copies of an Output share one.
struct OutputBatch;

struct Output {
  FileSystem& files;                // where every check and write goes
  std::string out;                  // the -o value, empty when not given
  bool force = false;               // --force
  std::vector<std::string> inputs;  // positional arguments after expansion; "-" is stdin
  std::shared_ptr<OutputBatch> batch = NewOutputBatch();

  // Pick, then Check.
  Result<std::string> Path(const std::string& input, std::string_view tag, std::string_view ext) const;
  // Where the result for input goes; tag such as "-small", ext with its dot such as ".jpg".
  Result<std::string> Pick(const std::string& input, std::string_view tag, std::string_view ext) const;
  bool IntoFolder() const;
  // Never over an input (even with --force), never a path this run wrote already (even with
  // --force), never over a folder, a socket or a block device; not over anything else existing
  // without --force, except a terminal, a device or a pipe, which is written into. Holds the
  // path's folder open for the write that follows.
  Status Check(const std::string& path) const;
  // WriteFile under these rules, in the folder held since Check: a name that turns up meanwhile
  // is reported as taken unless --force, and an input is never replaced. The path counts as
  // written by this run afterwards.
  Status Write(const std::string& path, const std::function<Status(Sink&)>& write) const;
  Status Save(const std::string& path, std::string_view bytes) const;
  // Removes a file this run wrote (a part of a split that failed later), through its folder.
  void Remove(const std::string& path) const;

  static std::shared_ptr<OutputBatch> NewOutputBatch();
};

}  // namespace brindle::cli
