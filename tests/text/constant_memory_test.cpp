// The text commands on 3 GB inputs keep their memory flat: the real binary is run on a stream
// written through a pipe (or a sparse file) and its peak resident size is read from wait4.
#include <gtest/gtest.h>

#include "support/posix_only.h"
#include "support/testutil.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace brindle::text {
namespace {

constexpr uint64_t kInput = uint64_t{3} << 30;
constexpr long kMaxPeakKB = 100 * 1024;

struct Peak {
  int code = -1;
  long maxKB = 0;
  std::string out;
};

// Runs the binary with args. Its standard input is `path` when given, otherwise a pipe into
// which `line` is written again and again until `total` bytes have gone in; its standard output
// goes to a file that is read back only when keepOutput is set (else to /dev/null).
Peak run(const std::vector<std::string>& args, const std::string& path, const std::string& line,
         uint64_t total, bool keepOutput) {
  testing::TempDir dir;
  std::string outPath = keepOutput ? dir / "out" : "/dev/null";
  int fds[2] = {-1, -1};
  if (path.empty() && pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int in = path.empty() ? fds[0] : open(path.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(devnull, 2);
    if (fds[1] >= 0) close(fds[1]);
    std::vector<char*> argv;
    std::string binary = BRINDLE_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  if (path.empty()) {
    close(fds[0]);
    std::string block;
    while (block.size() < (1u << 20)) block += line;
    for (uint64_t sent = 0; sent < total;) {
      size_t at = static_cast<size_t>(sent % block.size());
      size_t n = static_cast<size_t>(std::min<uint64_t>(block.size() - at, total - sent));
      ssize_t w = write(fds[1], block.data() + at, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;  // the command stopped reading
      sent += static_cast<uint64_t>(w);
    }
    close(fds[1]);
  }
  int status = 0;
  struct rusage ru {};
  Peak p;
  if (wait4(pid, &status, 0, &ru) != pid) return p;
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  p.maxKB = ru.ru_maxrss;
  if (keepOutput) p.out = testing::ReadBytes(outPath);
  return p;
}

class ConstantMemory : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so peaks say nothing of the program";
#endif
    if (!testing::FileExists(BRINDLE_BINARY)) GTEST_SKIP() << "the brindle binary is not built";
    signal(SIGPIPE, SIG_IGN);
  }
};

TEST_F(ConstantMemory, WordCounterOnAPipe) {
  // 28 bytes a line: 5 words, one sentence, 28 characters.
  const std::string line = "lorem ipsum dolor sit amet.\n";
  Peak p = run({"wc", "--json"}, "", line, kInput / line.size() * line.size(), true);
  EXPECT_EQ(p.code, 0);
  EXPECT_LT(p.maxKB, kMaxPeakKB);
  const uint64_t lines = kInput / line.size();
  EXPECT_NE(p.out.find("\"words\": " + std::to_string(lines * 5) + ","), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("\"sentences\": " + std::to_string(lines) + ","), std::string::npos) << p.out;
}

TEST_F(ConstantMemory, CaseConverterOnAPipe) {
  Peak p = run({"case", "--to", "upper"}, "", "lorem ipsum dolor sit amet. Ünïcödé\r\n", kInput, false);
  EXPECT_EQ(p.code, 0);
  EXPECT_LT(p.maxKB, kMaxPeakKB);
}

TEST_F(ConstantMemory, Base64OfASparseFile) {
  testing::TempDir dir;
  std::string path = dir / "zeros.bin";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kInput)), 0);
  close(fd);
  Peak p = run({"b64", path}, path, "", 0, false);
  EXPECT_EQ(p.code, 0);
  EXPECT_LT(p.maxKB, kMaxPeakKB);
}

TEST_F(ConstantMemory, Base64DecodeAndDedupeOnAPipe) {
  // 1 GB each: "QUFB" is "AAA" (past the 16 MiB held back from a pipe); dedupe keeps one copy
  // of the two distinct lines.
  const std::string quanta = "QUFB QUFB\n", lines = "one line\nanother line\r\n";
  const uint64_t gb = uint64_t{1} << 30;
  Peak p = run({"b64", "-d"}, "", quanta, gb / quanta.size() * quanta.size(), false);
  EXPECT_EQ(p.code, 0);
  EXPECT_LT(p.maxKB, kMaxPeakKB);
  p = run({"dedupe"}, "", lines, gb / lines.size() * lines.size(), true);
  EXPECT_EQ(p.code, 0);
  EXPECT_LT(p.maxKB, kMaxPeakKB);
  EXPECT_EQ(p.out, "one line\nanother line\r\n");
}

}  // namespace
}  // namespace brindle::text
#endif
