#include "cli/read_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::cli {
namespace {

using testing::TempDir;

TEST(ReadFile, ALimitIsKeptToTheByte) {
  TempDir dir;
  std::string path = dir.Write("twenty.bin", std::string(20, 'x'));
  auto whole = ReadFile(brindle::testing::PlainFiles(), path, 20);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 20u);
  auto over = ReadFile(brindle::testing::PlainFiles(), path, 19);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().errnum(), EFBIG);
}

// A pipe has no size to look at first: the limit stops it while it is read, not at its end.
TEST(ReadFile, APipeIsStoppedAtTheLimit) {
  SKIP_WITHOUT_POSIX("named pipes");
  TempDir dir;
  std::string fifo = dir / "endless";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#ifdef SIGPIPE
  auto previous = signal(SIGPIPE, SIG_IGN);  // the writer sees EPIPE when the reader stops
#endif
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    std::string block(1 << 16, 'y');
    // Far more than the limit; ends when the reader is gone (EPIPE).
    for (int i = 0; i < 4096 && write(fd, block.data(), block.size()) > 0; i++) {
    }
    close(fd);
  });
  auto got = ReadFile(brindle::testing::PlainFiles(), fifo, 100'000);
  writer.join();
#ifdef SIGPIPE
  signal(SIGPIPE, previous);
#endif
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().errnum(), EFBIG);
}

}  // namespace
}  // namespace brindle::cli
