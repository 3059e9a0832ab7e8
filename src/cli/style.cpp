#include "cli/style.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace brindle::cli {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// On a POSIX terminal the escape sequences are understood whenever the device is a terminal.
bool enableVT(int fd) { return isatty(fd) == 1; }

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
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISCHR(st.st_mode)) return false;
  struct stat null;
  if (stat("/dev/null", &null) == 0 && null.st_rdev == st.st_rdev) return false;
  return true;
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
