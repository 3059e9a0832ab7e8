// Arguments and standard streams of the Windows console program (see console_windows.h).
#include "port/console_windows.h"

// windows.h first: the other Win32 headers use its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdio.h>

#include "port/posix_windows.h"

namespace brindle::port {

std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  // Starts at 1 to leave out the program's name.
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  // CommandLineToArgvW returns the pointers and strings in one block, so a single LocalFree
  // releases them all, after Narrow has made its copies.
  LocalFree(wide);
  return args;
}

void PrepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

}  // namespace brindle::port
