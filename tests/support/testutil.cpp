#include "support/testutil.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace brindle::testing {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "brindle-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string p = path_ + "/" + name;
  fs::create_directories(fs::path(p).parent_path());
  WriteBytes(p, bytes);
  return p;
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(path_); it != fs::recursive_directory_iterator(); ++it) {
    names.push_back(fs::relative(it->path(), path_).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

cli::Captured Run(const cli::Command& command, const std::vector<std::string>& args,
                  const std::string& stdinText) {
  return cli::Capture(command, stdinText, args);
}

cli::Captured Run(std::span<const cli::Command* const> commands, const std::string& name,
                  const std::vector<std::string>& args, const std::string& stdinText) {
  for (const cli::Command* c : commands) {
    if (c->name == name || c->alias == name) return cli::Capture(*c, stdinText, args);
  }
  throw std::runtime_error("no command " + name);
}

static std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

static std::string slurp(const std::string& path) { return ReadBytes(path); }

Process RunBinary(const std::vector<std::string>& args, const std::string& stdinText, const std::string& cwd,
                  const std::vector<std::string>& env) {
  TempDir io;
  std::string in = io.Write("stdin", stdinText);
  std::string cmd;
  if (!cwd.empty()) cmd += "cd " + shellQuote(cwd) + " && ";
  cmd += "env";
  for (const auto& e : env) cmd += " " + shellQuote(e);
  cmd += " " + shellQuote(BRINDLE_BINARY);
  for (const auto& a : args) cmd += " " + shellQuote(a);
  cmd += " <" + shellQuote(in) + " >" + shellQuote(io / "out") + " 2>" + shellQuote(io / "err");
  int status = std::system(cmd.c_str());
  Process p;
  p.out = slurp(io / "out");
  p.err = slurp(io / "err");
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

std::string Shell(const std::string& command, int* code) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int status = pclose(f);
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool HaveTool(const std::string& name) {
  int code = 0;
  Shell("command -v " + shellQuote(name) + " >/dev/null 2>&1", &code);
  return code == 0;
}

}  // namespace brindle::testing
