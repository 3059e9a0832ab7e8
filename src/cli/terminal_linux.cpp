// Terminals on Linux: isatty and the TIOCGWINSZ request.
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal.h"

namespace brindle::cli {

bool IsTerminalDevice(int fd) { return ::isatty(fd) == 1; }

size_t TerminalColumns(int fd) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

}  // namespace brindle::cli
