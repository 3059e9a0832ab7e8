// brindle: small fixes for photos, files and text.
#include <malloc.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/io.h"
#include "cli/progress.h"
#include "cli/style.h"
#include "mcp/server.h"
#include "registry/registry.h"
#ifdef _WIN32
#include "port/console_windows.h"
#endif

namespace {

// A picture batch asks for buffers of the same large sizes again and again (a raster, its encoded
// bytes). By default the allocator hands each one back to the system when freed, and every new
// one costs the kernel a fresh, zeroed page per 4 KiB: most of a batch's time. Keeping freed
// memory for reuse up to these sizes removes that; larger buffers still come and go directly.
constexpr int kReuseBuffersUpTo = 256 << 20;
constexpr int kKeepFreedMemoryUpTo = 512 << 20;

}  // namespace

int main(int argc, char** argv) {
  using namespace brindle;
#ifdef _WIN32
  port::PrepareStandardStreams();
  std::vector<std::string> args = port::Utf8Arguments();
#else
  mallopt(M_MMAP_THRESHOLD, kReuseBuffersUpTo);
  mallopt(M_TRIM_THRESHOLD, kKeepFreedMemoryUpTo);
  std::vector<std::string> args(argv + 1, argv + argc);
#endif
  cli::App app;
  app.commands = registry::Commands();
  app.extras.push_back(mcp::MCPCommand());

  cli::FdSource in(STDIN_FILENO, "standard input");
  cli::FdSink out(STDOUT_FILENO, "standard output");
  cli::FdSink err(STDERR_FILENO, "standard error", 0);
  cli::IO io{&in,
             &out,
             &err,
             cli::DetectStyle(STDOUT_FILENO),
             cli::StdinIsTerminal(),
             cli::ProgressFd(STDERR_FILENO)};

  io.stdoutTTY = cli::IsTerminal(STDOUT_FILENO);
  int code = app.Run(args, io);
  (void)out.Flush();
  (void)err.Flush();
  return code;
}
