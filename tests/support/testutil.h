// Helpers for tests: temporary folders, file bytes, running a command in memory or the real binary.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/command.h"
#include "cli/file_system.h"

namespace brindle::testing {

// A fresh folder under the system temp folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file (creating parent folders) and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // Names of everything below the folder, relative, sorted ("a", "sub/b").
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The plain file system, for the calls that are handed one.
cli::FileSystem& PlainFiles();
// The lines of text without their line feeds (a last line without one counts).
std::vector<std::string> SplitLines(const std::string& text);

// Runs a command through Capture, reaching files through files (null: the plain file system).
cli::Captured Run(const cli::Command& command, const std::vector<std::string>& args,
                  const std::string& stdinText = "", cli::FileSystem* files = nullptr);
// Runs a command through Capture with random bytes from source.
cli::Captured RunWithRandom(const cli::Command& command, const std::vector<std::string>& args,
                            cli::RandomSource source);
// Finds a command by long name or alias among the rows and runs it through Capture.
cli::Captured Run(std::span<const cli::Command* const> commands, const std::string& name,
                  const std::vector<std::string>& args, const std::string& stdinText = "",
                  cli::FileSystem* files = nullptr);

// Runs the real brindle binary with the arguments (shell-quoted for you), feeding stdinText;
// cwd is the working folder ("" for the current one). env is a list of NAME=VALUE set on top.
struct Process {
  std::string out;
  std::string err;
  int code = -1;
};
Process RunBinary(const std::vector<std::string>& args, const std::string& stdinText = "",
                  const std::string& cwd = "", const std::vector<std::string>& env = {});

// Runs a shell command and returns its standard output (for comparing with reference tools).
// code receives the exit status when not null.
std::string Shell(const std::string& command, int* code = nullptr);
bool HaveTool(const std::string& name);

}  // namespace brindle::testing
