// Waiting on descriptors: not available to the Windows test run (see support/windows_shims.h).
#pragma once
#include "support/windows_shims.h"
struct pollfd {
  int fd;
  short events;
  short revents;
};
#define POLLIN 1
inline int poll(struct pollfd*, unsigned, int) { return brindle_unsupported(); }
