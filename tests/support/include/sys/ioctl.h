// Terminal requests: not available to the Windows test run (see support/windows_shims.h).
#pragma once
#include "support/windows_shims.h"
struct winsize {
  unsigned short ws_row, ws_col, ws_xpixel, ws_ypixel;
};
inline int ioctl(int, unsigned long, ...) { return brindle_unsupported(); }
