// Waiting for child processes: not available to the Windows test run (see support/windows_shims.h).
#pragma once
#include "support/windows_shims.h"
#define WNOHANG 1
#define WIFEXITED(s) (((s)&0x7f) == 0)
#define WEXITSTATUS(s) (((s) >> 8) & 0xff)
#define WIFSIGNALED(s) (((s)&0x7f) != 0 && ((s)&0x7f) != 0x7f)
#define WTERMSIG(s) ((s)&0x7f)
inline pid_t waitpid(pid_t, int*, int) { return brindle_unsupported(); }
