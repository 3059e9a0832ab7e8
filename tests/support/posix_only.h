// Marks a test that needs a facility only POSIX systems have here (named pipes, symbolic links
// made by the test, signals sent to another process, a pseudo-terminal, a mounted file system,
// a reference tool run through a POSIX shell): on Windows it is skipped, with the reason.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define SKIP_WITHOUT_POSIX(reason) \
  GTEST_SKIP() << "needs " << (reason) << ", which this Windows test run lacks"
#else
#define SKIP_WITHOUT_POSIX(reason) \
  do {                             \
  } while (0)
#endif
