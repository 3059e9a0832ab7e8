// Whether a descriptor is a terminal, and how many columns it shows (terminal_linux.cpp,
// terminal_windows.cpp).
#pragma once

#include <cstddef>

namespace brindle::cli {

// Whether fd is a terminal device (isatty; on Windows a console).
bool IsTerminalDevice(int fd);
// The width of the terminal open as fd in columns; 0 when fd is no terminal or does not say.
size_t TerminalColumns(int fd);

}  // namespace brindle::cli
