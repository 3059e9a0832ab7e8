// Mounting file systems: not available to the Windows test run (see support/windows_shims.h).
#pragma once
#include "support/windows_shims.h"
inline int mount(const char*, const char*, const char*, unsigned long, const void*) {
  return brindle_unsupported();
}
inline int umount(const char*) { return brindle_unsupported(); }
