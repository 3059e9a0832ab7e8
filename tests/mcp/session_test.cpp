// The server as an assistant meets it: the real binary on two pipes, messages written while a
// call runs, and every line read back with a deadline, so that a server that blocks fails the
// test instead of hanging it.
#include <gtest/gtest.h>

#include "support/posix_only.h"

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "data/json.h"
#include "support/testutil.h"

namespace brindle::mcp {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A sparse file this large takes many seconds to hash with every algorithm, and costs no space.
constexpr off_t kLongInput = off_t{16} << 30;

// brindle mcp started with args, its standard input and output on pipes.
class Child {
 public:
  // stdoutPath: where standard output goes instead of the pipe ("" for the pipe).
  explicit Child(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(stdoutPath.empty() ? out[1] : open(stdoutPath.c_str(), O_WRONLY), 1);
      std::vector<std::string> all{BRINDLE_BINARY, "mcp"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  void Send(const std::string& line) {
    std::string s = line + "\n";
    ASSERT_EQ(write(in_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // The next line the server writes within the time given, or nothing.
  std::optional<std::string> Next(milliseconds within) {
    auto deadline = Clock::now() + within;
    for (;;) {
      if (size_t nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[65536];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Ends standard input; the lines written until the server exits, and its exit code.
  int Finish(std::vector<std::string>& rest, milliseconds within) {
    close(in_);
    in_ = -1;
    while (auto line = Next(within)) rest.push_back(*line);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool reaped_ = false;
  std::string buf_;
};

// The parts of one line the tests look at.
struct Line {
  std::string method;
  std::string id;  // compact JSON; "" for a notification
  std::string token;
  double progress = -1, total = -1;
  bool error = false;
};

Line parse(const std::string& text) {
  Line l;
  auto doc = data::ParseJSON(text);
  EXPECT_TRUE(doc.has_value()) << text;
  if (!doc) return l;
  const auto& root = doc->root();
  if (const auto* m = root.Find("method")) l.method = *data::DecodeJSONString(m->raw());
  if (const auto* id = root.Find("id")) l.id = std::string(id->raw());
  l.error = root.Find("error") != nullptr;
  if (const auto* p = root.Find("params")) {
    if (const auto* t = p->Find("progressToken")) l.token = std::string(t->raw());
    if (const auto* v = p->Find("progress")) l.progress = std::stod(std::string(v->raw()));
    if (const auto* v = p->Find("total")) l.total = std::stod(std::string(v->raw()));
  }
  return l;
}

std::string hashCall(int id, const std::string& path, const std::string& meta) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"brindle_hash-generator","arguments":{"files":[")" +
         path + R"("],"all":true})" + meta + "}}";
}

std::string uuidCall(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"brindle_uuid-generator","arguments":{}}})";
}

std::string cancel(int id) {
  return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
         std::to_string(id) + R"(,"reason":"the user gave up"}})";
}

std::string ping(int id) { return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})"; }

std::string sparseFile(const testing::TempDir& dir, off_t size) {
  std::string path = dir / "big.bin";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
  return path;
}

TEST(Session, ALongCallReportsProgressAndStopsWhenCancelled) {
  testing::TempDir dir;
  std::string big = sparseFile(dir, kLongInput);
  Child server({"--allow", dir.path()});
  ASSERT_TRUE(server.started());
  server.Send(hashCall(1, big, R"(,"_meta":{"progressToken":"p1"})"));

  // Progress comes from the bytes read of the file's size, a few times a second at most.
  std::vector<Line> notes;
  auto first = Clock::now();
  while (Clock::now() - first < milliseconds(1200)) {
    auto line = server.Next(milliseconds(10000));
    ASSERT_TRUE(line.has_value()) << "no progress from a long call";
    Line l = parse(*line);
    ASSERT_EQ(l.method, "notifications/progress") << *line;
    if (notes.empty()) first = Clock::now();
    notes.push_back(l);
  }
  ASSERT_GE(notes.size(), 2u);
  EXPECT_LE(notes.size(), 7u) << "more than a few notices a second";
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].token, "\"p1\"");
    EXPECT_EQ(notes[i].total, static_cast<double>(kLongInput));
    if (i > 0) {
      EXPECT_GE(notes[i].progress, notes[i - 1].progress);
    }
  }
  EXPECT_LT(notes.back().progress, static_cast<double>(kLongInput));

  // Cancelled, the call sends nothing more, and a ping right after is answered at once.
  server.Send(cancel(1));
  auto sent = Clock::now();
  server.Send(ping(2));
  std::optional<Line> pong;
  while (auto line = server.Next(milliseconds(1000))) {
    Line l = parse(*line);
    ASSERT_NE(l.id, "1") << "the cancelled call was answered: " << *line;
    if (l.id == "2") {
      pong = l;
      break;
    }
    ASSERT_EQ(l.method, "notifications/progress") << *line;  // already on its way
  }
  ASSERT_TRUE(pong.has_value()) << "no answer to a ping within a second of the cancellation";
  EXPECT_LT(Clock::now() - sent, milliseconds(1000));
  EXPECT_FALSE(pong->error);

  // The next call runs, so the hash stopped: left alone it would take many seconds longer.
  server.Send(uuidCall(3));
  auto answer = server.Next(milliseconds(5000));
  ASSERT_TRUE(answer.has_value()) << "the call after the cancelled one was not answered";
  EXPECT_EQ(parse(*answer).id, "3") << *answer;
  EXPECT_NE(answer->find("\"isError\":false"), std::string::npos) << *answer;

  std::vector<std::string> rest;
  EXPECT_EQ(server.Finish(rest, milliseconds(5000)), 0);
  EXPECT_TRUE(rest.empty()) << rest.front();
}

TEST(Session, AWaitingCallIsDroppedAndPingsDoNotWait) {
  testing::TempDir dir;
  std::string big = sparseFile(dir, kLongInput);
  Child server({"--allow", dir.path()});
  ASSERT_TRUE(server.started());
  server.Send(hashCall(1, big, ""));
  server.Send(uuidCall(2));  // waits behind the first
  // A ping is answered while the first call runs, before its answer.
  auto sent = Clock::now();
  server.Send(ping(3));
  auto pong = server.Next(milliseconds(1000));
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ(parse(*pong).id, "3") << *pong;
  EXPECT_LT(Clock::now() - sent, milliseconds(1000));
  // Cancelled while waiting, the second never runs; then the first is cancelled too.
  server.Send(cancel(2));
  server.Send(cancel(1));
  server.Send(uuidCall(4));
  auto answer = server.Next(milliseconds(5000));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(parse(*answer).id, "4") << *answer;
  std::vector<std::string> rest;
  EXPECT_EQ(server.Finish(rest, milliseconds(5000)), 0);
  EXPECT_TRUE(rest.empty()) << rest.front();
}

TEST(Session, TheEndOfInputWaitsForTheRunningCall) {
  testing::TempDir dir;
  std::string big = sparseFile(dir, off_t{64} << 20);
  Child server({"--allow", dir.path()});
  ASSERT_TRUE(server.started());
  server.Send(hashCall(1, big, ""));
  server.Send(uuidCall(2));
  std::vector<std::string> lines;
  EXPECT_EQ(server.Finish(lines, milliseconds(20000)), 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(parse(lines[0]).id, "1") << lines[0];
  EXPECT_NE(lines[0].find("big.bin"), std::string::npos) << lines[0];
  EXPECT_EQ(parse(lines[1]).id, "2") << lines[1];
}

TEST(Session, ManyCallsSentAtOnceAreAllAnsweredInOrder) {
  // More than may wait at once: reading pauses until there is room, and nothing is lost. (The
  // answers stay below what a pipe holds, since this test reads them only at the end.)
  Child server({});
  ASSERT_TRUE(server.started());
  std::string all;
  for (int id = 0; id < 400; ++id) all += uuidCall(id) + "\n";
  all.pop_back();
  server.Send(all);
  std::vector<std::string> lines;
  EXPECT_EQ(server.Finish(lines, milliseconds(20000)), 0);
  ASSERT_EQ(lines.size(), 400u);
  for (int id = 0; id < 400; ++id) {
    EXPECT_EQ(parse(lines[static_cast<size_t>(id)]).id, std::to_string(id)) << lines[static_cast<size_t>(id)];
  }
}

TEST(Session, LostOutputEndsTheServerWithOne) {
  testing::TempDir dir;
  Child server({"--allow", dir.path()}, "/dev/full");
  ASSERT_TRUE(server.started());
  server.Send(uuidCall(1));
  server.Send(ping(2));
  std::vector<std::string> rest;
  EXPECT_EQ(server.Finish(rest, milliseconds(5000)), 1);
}

}  // namespace
}  // namespace brindle::mcp

#else

TEST(Session, NeedsPipesAndFork) { SKIP_WITHOUT_POSIX("pipes to a child process and fork"); }

#endif
