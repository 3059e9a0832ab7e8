#include "cli/style.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <string>

#include "cli/file_system.h"

namespace brindle::cli {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

#ifdef _WIN32
// A Windows console shows escape sequences once virtual-terminal processing is on for it.
bool enableVT(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
#else
// On a POSIX terminal the escape sequences are understood whenever the device is a terminal.
bool enableVT(int fd) { return isatty(fd) == 1; }
#endif

}  // namespace

std::string Style::Accent(std::string_view text) const {
  if (!on) return std::string(text);
  std::string open = truecolor ? "\x1b[38;2;56;223;166m" : colors256 ? "\x1b[38;5;79m" : "\x1b[32m";
  return open + std::string(text) + "\x1b[0m";
}

std::string Style::Dim(std::string_view text) const {
  if (!on) return std::string(text);
  return "\x1b[2m" + std::string(text) + "\x1b[22m";
}

std::string Style::Check() const { return Accent("\u2713"); }

bool IsTerminal(int fd) {
#ifdef _WIN32
  // The console is the one character device that is a terminal; the null device "NUL" is not.
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
#else
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISCHR(st.st_mode)) return false;
  // Asked of the process's own view of the disk, before and outside any run.
  PlainFileSystem plain;
  struct stat null;
  if (plain.Stat("/dev/null", &null, true) == 0 && null.st_rdev == st.st_rdev) return false;
  return true;
#endif
}

bool StdinIsTerminal() { return IsTerminal(STDIN_FILENO); }

Style DetectStyle(int fd) {
  Style s;
  if (!env("NO_COLOR").empty() || env("TERM") == "dumb" || !IsTerminal(fd)) return s;
  if (!enableVT(fd)) return s;
  s.on = true;
  std::string ct = env("COLORTERM");
  for (char& c : ct) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string term = env("TERM");
  s.truecolor = ct == "truecolor" || ct == "24bit" || !env("WT_SESSION").empty() ||
                env("TERM_PROGRAM") == "iTerm.app" || term == "xterm-kitty";
  s.colors256 = term.find("256color") != std::string::npos;
  return s;
}

}  // namespace brindle::cli
