// The row every command fills in (its names, help, setup and how the assistant server offers
// it), its run function, the help groups, the streams bundle (IO) handed to a run, and extra
// commands that keep their own argument handling.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/random_source.h"
#include "cli/style.h"
#include "cli/tool_behavior.h"

namespace brindle::cli {

class Ctx;

using RunFunc = std::function<Status(Ctx&, std::vector<std::string>)>;
// Declares the command's flags on f and gives the run function bound to their values.
using SetupFunc = RunFunc (*)(Flags& f);

// The help groups, in the order help lists them.
enum class Group { kImages, kFiles, kTextData, kGenerators };
inline constexpr std::array<Group, 4> kGroups = {Group::kImages, Group::kFiles, Group::kTextData,
                                                 Group::kGenerators};
// The group's heading: "Images", "Files", "Text & data" or "Generators".
std::string_view GroupTitle(Group group);

// One command, as constant data: a command file defines its row once and the registry lists it.
// Nothing here runs until the command is chosen (setup) or its help is asked for.
struct Command {
  std::string_view name = {};   // long name, such as compress-image
  std::string_view alias = {};  // short name, such as compress
  Group group = Group::kFiles;
  std::string_view summary = {};  // one line, no final period
  std::string_view usage = {};    // synopsis after the command name
  std::span<const std::string_view> examples = {};
  std::string_view details = {};  // an extra help block shown after the flags ("" for none), ending in "\n"
  bool glob = false;              // expand wildcard arguments before the run function sees them
  SetupFunc setup = nullptr;
  ToolBehavior tool = {};  // how the assistant server offers the command
  // With the flag whose role is kStrict, what else makes the exit status 1 ("" for none).
  std::string_view strictFailure = {};

  std::vector<FlagSpec> FlagSpecs() const;
  std::string WebURL() const;
};

// A picture a command shows its result as, for a host that passes pictures on.
struct Picture {
  std::string mime;  // "image/png"
  std::string bytes;
};

// The streams and terminal facts of one run. The pointers do not own.
class RunControl;
class FileSystem;

struct IO {
  Source* in = nullptr;
  Sink* out = nullptr;
  Sink* err = nullptr;
  Style style;
  bool stdinTTY = false;
  // Standard error's descriptor when a progress line may be drawn on it (ProgressFd), else -1.
  int progressFd = -1;
  // Standard output is a terminal: a picture sent with -o - is refused there, and file formats
  // printed there (checksum lines) show names that could act on it quoted, as the lines meant for
  // people always do.
  bool stdoutTTY = false;
  // Messages may advise flags and help pages ("Try: brindle help", "--apply"); off where a host
  // (the assistant server) runs the command for someone who cannot type them.
  bool commandLineAdvice = true;
  // Where a host that shows pictures collects the ones a run shows (null: none are wanted).
  std::vector<Picture>* pictures = nullptr;
  // The host's hold on the run (RunControl): a request to stop, and where progress is told. Null
  // on the command line.
  RunControl* control = nullptr;
  // The file system the run reaches files through (a host's confined one); null: the plain one.
  FileSystem* files = nullptr;
  // Where the run's random bytes come from; empty: the system's secure source.
  RandomSource random = {};
};

struct ExtraCommand {
  std::string name;
  std::string summary;
  std::vector<FlagSpec> flags;  // its declared flags, for help pages and completions
  std::function<int(const std::vector<std::string>&, IO)> run;
};

// Base address of the product's web pages; WebURL appends the command's long name.
inline constexpr const char* kWebBase = "https://brindle.tools/";

}  // namespace brindle::cli
