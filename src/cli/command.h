// The command record every command fills in, its run function, the help groups, the streams bundle
// (IO) handed to a run, and extra commands that keep their own argument handling.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/error.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/style.h"

namespace brindle::cli {

class Ctx;

using RunFunc = std::function<Status(Ctx&, std::vector<std::string>)>;

using Group = std::string;
inline const Group kImages = "Images";
inline const Group kFiles = "Files";
inline const Group kTextData = "Text & data";
inline const Group kGenerators = "Generators";

struct Command {
  std::string name;   // long name, e.g. "compress-image"
  std::string alias;  // short name, e.g. "compress"
  Group group;
  std::string summary;  // one line, no final period
  std::string usage;    // synopsis after the command name
  std::vector<std::string> examples;
  std::string details;  // an extra help block shown after the flags ("" for none), ending in "\n"
  bool glob = false;  // expand wildcard arguments before the run function sees them
  std::function<RunFunc(Flags&)> setup;

  std::vector<FlagSpec> FlagSpecs() const;
  std::string WebURL() const;
};

// The streams and terminal facts of one run. The pointers do not own.
struct IO {
  Source* in = nullptr;
  Sink* out = nullptr;
  Sink* err = nullptr;
  Style style;
  bool stdinTTY = false;
  // Standard error's descriptor when a progress line may be drawn on it (ProgressFd), else -1.
  int progressFd = -1;
  // The host works on one input at a time (the assistant server): batches use no worker threads.
  bool oneInputAtATime = false;
};

struct ExtraCommand {
  std::string name;
  std::string summary;
  std::function<int(const std::vector<std::string>&, IO)> run;
};

// Base address of the product's web pages; WebURL appends the command's long name.
inline constexpr const char* kWebBase = "https://brindle.tools/";

}  // namespace brindle::cli
