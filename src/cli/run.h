// Running one command: the Ctx a run function sees and RunCommand (flags -> run -> exit code).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/file_system.h"
#include "cli/io.h"
#include "cli/json_out.h"
#include "cli/printf_format.h"
#include "cli/progress.h"
#include "cli/style.h"

namespace brindle::cli {

// A command's whole view of the outside world. Never touch std::cout / std::cin / the environment
// from a command: go through this.
class Ctx {
 public:
  Ctx(IO io, std::string command)
      : io_(progress_.Attach(io)),
        command_(std::move(command)),
        files_(io.files != nullptr ? io.files : &plainFiles_),
        random_(io.random ? io.random : RandomSource(SystemRandom)) {}
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  Source& Stdin() { return *io_.in; }
  Sink& Stdout() { return *io_.out; }
  const Style& style() const { return io_.style; }
  bool StdinTTY() const { return io_.stdinTTY; }
  bool StdoutTTY() const { return io_.stdoutTTY; }
  bool CommandLineAdvice() const { return io_.commandLineAdvice; }
  // Whether the host shows pictures, and handing it one.
  bool ShowsPictures() const { return io_.pictures != nullptr; }
  void ShowPicture(std::string mime, std::string bytes) {
    if (io_.pictures != nullptr) io_.pictures->push_back({std::move(mime), std::move(bytes)});
  }
  const std::string& command() const { return command_; }
  // Where files are opened, listed and written: plain on the command line, confined in a server.
  // Everything the run does with files goes through it, handed on explicitly.
  FileSystem& files() const { return *files_; }
  // Where random bytes come from: the system's secure source unless the host hands another.
  const RandomSource& random() const { return random_; }

  // The named inputs concatenated ("-" is standard input), or standard input when there are none.
  // The first failure is returned reworded by PathErr.
  Result<std::string> ReadAll(const std::vector<std::string>& args);
  // Standard input to its end, with the keyboard hint first when it is a terminal.
  Result<std::string> ReadStdin();

  void Printf(const char* fmt, ...) BRINDLE_PRINTF_FORMAT(2, 3);
  void Print(std::string_view text);  // raw bytes on standard output
  void Println(std::string_view text);
  // "brindle: " + message + "\n" on standard error; standard output is flushed first.
  void Warnf(const char* fmt, ...) BRINDLE_PRINTF_FORMAT(2, 3);
  void Warn(std::string_view message);
  // A path error as every command warns of it: "brindle: <path>: <cause in lower case>" (PathErr);
  // any other error as its message.
  void WarnPath(const Error& err);
  // Check mark, space, message, newline on standard output.
  void Done(const char* fmt, ...) BRINDLE_PRINTF_FORMAT(2, 3);
  // writeJSON on standard output.
  Status JSON(const JValue& value);
  // Text on standard error as it is (no prefix): summaries and side information.
  void Note(std::string_view text);

  // One JSON record per input (--json on the commands that work through their inputs one by
  // one, item_records.h): from BeginRecords on, Record collects them, Done prints nothing (the
  // records stand for the check-mark lines), and EndRecords writes them as one JSON array.
  void BeginRecords() { recording_ = true; }
  bool Recording() const { return recording_; }
  void Record(JValue record) { records_.Push(std::move(record)); }
  Status EndRecords();

  // The first write error on standard output, if any (a full disk, a closed pipe).
  Status OutStatus() const { return outStatus_; }

  // The progress line on standard error: commands report counts to it; it draws only on an
  // interactive terminal and never changes what else is written.
  Progress& progress() { return progress_; }
  // One input is finished: its result lines go out now, not when the run ends.
  void EndItem();
  // Erases the progress line for good (the run is over).
  void EndProgress() { progress_.Stop(); }
  // The host of the run asked it to stop (a cancelled tool call): long loops check this between
  // steps and return Stopped().
  bool StopRequested() const { return progress_.StopRequested(); }

 private:
  Progress progress_;
  IO io_;
  std::string command_;
  PlainFileSystem plainFiles_;
  FileSystem* files_;
  RandomSource random_;
  Status outStatus_;
  bool recording_ = false;
  JValue records_ = JValue::Array();
};

// Parses flags, expands wildcards when asked, runs and maps the result to 0, 1 or 2.
int RunCommand(const Command& command, const std::vector<std::string>& args, IO io);
// Writes text (help, version) on standard output; when it cannot be delivered, says why on
// standard error and returns 1, otherwise 0.
int PrintOrReport(IO io, std::string_view text);

}  // namespace brindle::cli
