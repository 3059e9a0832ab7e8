// One request line of the assistant server, without any allowed folder (no file is touched).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cli/app.h"
#include "cli/io.h"
#include "mcp/server.h"
#include "registry/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static brindle::cli::StringSource in("");
  static brindle::cli::StringSink out, err;
  static std::optional<brindle::mcp::Server> server = [] {
    brindle::cli::IO io{&in, &out, &err, brindle::cli::Style{}, false};
    auto s = brindle::mcp::Server::NewFor({}, brindle::cli::kVersion, brindle::registry::Commands(), io);
    return std::optional<brindle::mcp::Server>(std::move(*s));
  }();
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // With no allowed folder every path is refused, so only the generators can run.
  (void)server->HandleLine(line);
  (void)err.take();
  return 0;
}
