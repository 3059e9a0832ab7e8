#include "support/testutil.h"

#include "cli/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace brindle::testing {

namespace {

// Paths are UTF-8 text in the program and its tests; the library's paths take them as such.
fs::path toPath(const std::string& s) {
#ifdef _WIN32
  return fs::path(port::Widen(s));
#else
  return fs::path(s);
#endif
}

// Turns backslashes into forward slashes on Windows, so that List gives sub/b on both systems and
// tests can compare one spelling.
std::string fromPath(const fs::path& p) {
#ifdef _WIN32
  std::string s = port::Narrow(p.wstring());
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
#else
  return p.string();
#endif
}

}  // namespace

TempDir::TempDir() {
  std::string tmpl = fromPath(fs::temp_directory_path() / "brindle-test-XXXXXX");
  // mkdtemp replaces the six X in place, so it needs a writable buffer that ends in them; path_
  // takes the finished name after that.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor,
  // which would end the program.
  std::error_code ec;
  fs::remove_all(toPath(path_), ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string p = path_ + "/" + name;
  fs::create_directories(toPath(p).parent_path());
  WriteBytes(p, bytes);
  return p;
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  fs::path root = toPath(path_);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    names.push_back(fromPath(fs::relative(it->path(), root)));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  // A file that can't be opened reads as empty text; FileExists tells a missing file from an empty
  // one.
  if (fd < 0) return out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so done moves on by what was accepted and the loop
    // offers the rest.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a symbolic link counts as existing even if its target does
  // not.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

cli::Captured Run(const cli::Command& command, const std::vector<std::string>& args,
                  const std::string& stdinText, cli::FileSystem* files) {
  return cli::Capture(command, stdinText, args, files);
}

cli::Captured RunWithRandom(const cli::Command& command, const std::vector<std::string>& args,
                            cli::RandomSource source) {
  cli::StringSource in("");
  cli::StringSink out, err;
  cli::IO io{&in, &out, &err, cli::Style{}, false};
  io.random = std::move(source);
  cli::Captured c;
  c.code = cli::RunCommand(command, args, io);
  c.out = out.take();
  c.err = err.take();
  return c;
}

cli::Captured Run(std::span<const cli::Command* const> commands, const std::string& name,
                  const std::vector<std::string>& args, const std::string& stdinText,
                  cli::FileSystem* files) {
  for (const cli::Command* c : commands) {
    if (c->name == name || c->alias == name) return cli::Capture(*c, stdinText, args, files);
  }
  throw std::runtime_error("no command " + name);
}

#ifndef _WIN32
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
#endif

static std::string slurp(const std::string& path) { return ReadBytes(path); }

#ifdef _WIN32
namespace {

// One argument quoted for the Windows command-line rules (CommandLineToArgvW's reading).
std::wstring quoteArgument(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, so they are held back until the next character
    // is known. One backslash and a quote become three backslashes and a quote: 1 * 2 + 1.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // A run at the end stands before the closing quote, so it is doubled to keep that quote from
  // being read as text.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE inheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(port::WidePath(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Process RunBinary(const std::vector<std::string>& args, const std::string& stdinText, const std::string& cwd,
                  const std::vector<std::string>& env) {
  TempDir io;
  std::string in = io.Write("stdin", stdinText);
  std::wstring command = quoteArgument(port::Widen(BRINDLE_BINARY));
  for (const auto& a : args) command += L" " + quoteArgument(port::Widen(a));
  // The environment: this process's, with env's names set on top.
  std::wstring block;
  {
    std::vector<std::wstring> vars;
    wchar_t* own = GetEnvironmentStringsW();
    for (wchar_t* v = own; *v; v += wcslen(v) + 1) vars.emplace_back(v);
    FreeEnvironmentStringsW(own);
    for (const auto& e : env) {
      std::wstring w = port::Widen(e);
      std::wstring name = w.substr(0, w.find(L'=') + 1);
      std::erase_if(
          vars, [&](const std::wstring& v) { return _wcsnicmp(v.c_str(), name.c_str(), name.size()) == 0; });
      vars.push_back(w);
    }
    for (const auto& v : vars) block += v + L'\0';
    block += L'\0';
  }
  Process p;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inheritable(in, false);
  si.hStdOutput = inheritable(io / "out", true);
  si.hStdError = inheritable(io / "err", true);
  PROCESS_INFORMATION pi{};
  std::wstring folder = port::Widen(cwd);
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                block.data(), cwd.empty() ? nullptr : folder.c_str(), &si, &pi);
  CloseHandle(si.hStdInput);
  CloseHandle(si.hStdOutput);
  CloseHandle(si.hStdError);
  if (!started) return p;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  p.out = slurp(io / "out");
  p.err = slurp(io / "err");
  p.code = static_cast<int>(code);
  return p;
}

// No POSIX shell and none of the reference tools here: the tests that compare with one skip.
std::string Shell(const std::string&, int* code) {
  if (code) *code = 127;
  return "";
}

bool HaveTool(const std::string&) { return false; }

#else

Process RunBinary(const std::vector<std::string>& args, const std::string& stdinText, const std::string& cwd,
                  const std::vector<std::string>& env) {
  TempDir io;
  std::string in = io.Write("stdin", stdinText);
  std::string cmd;
  // The && keeps the binary from running in the wrong folder if cd fails.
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
  // -1 means the shell did not exit normally, so there is no exit status to pass on.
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

#endif

cli::FileSystem& PlainFiles() {
  static cli::PlainFileSystem plain;
  return plain;
}

}  // namespace brindle::testing
