// Starting processes the POSIX way: not available to the Windows test run (see support/windows_shims.h).
#pragma once
#include "support/windows_shims.h"
typedef struct {
  int unused;
} posix_spawnattr_t;
typedef struct {
  int unused;
} posix_spawn_file_actions_t;
#define POSIX_SPAWN_SETSIGDEF 4
inline int posix_spawnattr_init(posix_spawnattr_t*) { return 0; }
inline int posix_spawnattr_destroy(posix_spawnattr_t*) { return 0; }
inline int posix_spawnattr_setsigdefault(posix_spawnattr_t*, const sigset_t*) { return 0; }
inline int posix_spawnattr_setflags(posix_spawnattr_t*, short) { return 0; }
inline int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                       char* const[], char* const[]) {
  return ENOSYS;
}
