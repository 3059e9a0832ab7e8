#include "cli/run_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/registry.h"
#include "support/testutil.h"

namespace brindle::cli {
namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Every long loop asks whether its run should stop: a run asked before it starts stops at the
// first step of each, with the same words, and writes nothing.
TEST(RunControl, EveryLongLoopStopsWhenAsked) {
  testing::TempDir dir;
  std::string text = dir.Write("a.txt", std::string(1 << 20, 'x') + "\n");
  dir.Write("tree/b.txt", "b");
  dir.Write("tree/c.txt", "b");
  struct Case {
    const char* command;
    std::vector<std::string> args;
  } cases[] = {
      {"hash", {text}},                             // hashing a file
      {"hash", {"--all", text}},                    // every algorithm
      {"wc", {text}},                               // reading a whole file
      {"b64", {text}},                              // reading, then encoding
      {"du", {dir / "tree"}},                       // a folder walk
      {"dupes", {dir / "tree"}},                    // a walk, then hashing
      {"split", {text, "--size", "64KB"}},          // copying into parts
      {"compress", {dir / "no-such-picture.jpg"}},  // the picture batch, before its first input
  };
  for (const auto& c : cases) {
    RunControl control;
    control.Stop();
    UseRunControl use(&control);
    auto r = testing::Run(registry::Commands(), c.command, c.args);
    EXPECT_EQ(r.code, 1) << c.command << " " << c.args[0];
    EXPECT_TRUE(has(r.err, "stopped: the run was cancelled")) << c.command << ": " << r.err;
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "tree", "tree/b.txt", "tree/c.txt"}));
  // Without a stop the same runs go through.
  auto r = testing::Run(registry::Commands(), "hash", {text});
  EXPECT_EQ(r.code, 0) << r.err;
}

// The host hears the progress line's counts, also where no line is drawn.
TEST(RunControl, TheHostHearsTheCounts) {
  testing::TempDir dir;
  const int64_t size = 3 << 20;
  std::string file = dir.Write("big.bin", std::string(static_cast<size_t>(size), '\0'));
  std::vector<Progress::State> heard;
  RunControl control([&](const Progress::State& s) { heard.push_back(s); });
  {
    UseRunControl use(&control);
    auto r = testing::Run(registry::Commands(), "hash", {file});
    EXPECT_EQ(r.code, 0) << r.err;
  }
  ASSERT_GE(heard.size(), 3u);
  for (size_t i = 1; i < heard.size(); ++i) EXPECT_GE(heard[i].done, heard[i - 1].done);
  EXPECT_EQ(heard.back().done, size);
  EXPECT_EQ(heard.back().bytesTotal, size);
  // Several inputs: which one of how many.
  heard.clear();
  {
    UseRunControl use(&control);
    auto r = testing::Run(registry::Commands(), "hash", {file, file, file});
    EXPECT_EQ(r.code, 0) << r.err;
  }
  bool third = false;
  for (const auto& s : heard) third = third || (s.number == 3 && s.total == 3);
  EXPECT_TRUE(third);
}

}  // namespace
}  // namespace brindle::cli
