// Terminals: not available to the Windows test run (see support/windows_shims.h).
#pragma once
#include "support/windows_shims.h"
// Gives terminal code enough types, constants and calls to compile on Windows, where the calls
// that return int set ENOSYS and return -1, and ptsname returns a null pointer instead of a device
// name.
typedef unsigned tcflag_t;
struct termios {
  tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
};
#define TCSANOW 0
#define TIOCSWINSZ 0x5414
#define OPOST 1
#define ECHO 8
#define ICANON 2
inline int tcgetattr(int, struct termios*) { return brindle_unsupported(); }
inline int tcsetattr(int, int, const struct termios*) { return brindle_unsupported(); }
inline int posix_openpt(int) { return brindle_unsupported(); }
inline int grantpt(int) { return brindle_unsupported(); }
inline int unlockpt(int) { return brindle_unsupported(); }
inline char* ptsname(int) { return nullptr; }
