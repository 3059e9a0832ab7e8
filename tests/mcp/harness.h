// A server over in-memory streams with the real command table, for the tests of its messages.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/io.h"
#include "data/json.h"
#include "mcp/server.h"
#include "registry/registry.h"

namespace brindle::mcp {

struct Harness {
  cli::StringSource in{""};
  cli::StringSink out, err;
  std::optional<Server> server;
  std::string startError;

  explicit Harness(const std::vector<std::string>& args) {
    cli::IO io{&in, &out, &err, cli::Style{}, false};
    auto s = Server::NewFor(args, "1.1.1", registry::Commands(), io);
    if (s)
      server.emplace(std::move(*s));
    else
      startError = s.error().message();
  }
  std::string line(const std::string& request) {
    auto a = server->HandleLine(request);
    return a ? *a : "<none>";
  }
  // The text of a tools/call answer and whether it is an error.
  std::pair<std::string, bool> call(const std::string& tool, const std::string& arguments) {
    std::string answer = line(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool +
                              R"(","arguments":)" + arguments + "}}");
    auto doc = data::ParseJSON(answer);
    EXPECT_TRUE(doc.has_value()) << answer;
    const auto* result = doc->root().Find("result");
    if (result == nullptr) return {answer, true};
    const auto& content = result->Find("content")->vals()[0];
    return {*data::DecodeJSONString(content.Find("text")->raw()), result->Find("isError")->IsTrue()};
  }
};

}  // namespace brindle::mcp
