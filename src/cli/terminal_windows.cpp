// Terminals on Windows: a descriptor is one when its handle is a console, as wide as the
// console's window.
#include <windows.h>

#include "cli/terminal.h"

namespace brindle::cli {

namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

bool IsTerminalDevice(int fd) {
  DWORD mode;
  return GetConsoleMode(handleOf(fd), &mode) != 0;
}

size_t TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handleOf(fd), &info)) return 0;
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<size_t>(columns) : 0;
}

}  // namespace brindle::cli
