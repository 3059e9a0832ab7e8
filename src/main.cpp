// brindle: small fixes for photos, files and text.
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/io.h"
#include "cli/progress.h"
#include "cli/style.h"
#include "mcp/server.h"
#include "registry/registry.h"

int main(int argc, char** argv) {
  using namespace brindle;
  cli::App app;
  app.commands = registry::Commands();
  app.extras.push_back(mcp::MCPCommand());

  cli::FdSource in(STDIN_FILENO, "standard input");
  cli::FdSink out(STDOUT_FILENO, "standard output");
  cli::FdSink err(STDERR_FILENO, "standard error", 0);
  cli::IO io{&in, &out, &err, cli::DetectStyle(STDOUT_FILENO), cli::StdinIsTerminal(),
             cli::ProgressFd(STDERR_FILENO)};

  std::vector<std::string> args(argv + 1, argv + argc);
  int code = app.Run(args, io);
  (void)out.Flush();
  (void)err.Flush();
  return code;
}
