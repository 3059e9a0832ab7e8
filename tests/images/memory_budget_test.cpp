// The memory budget of picture work: the gate on its own, then the real binary on a 15000 x 15000
// 16-bit PNG (a 460 KB file that decodes to 450 MB) with a small budget, measured by its peak
// resident memory; the 8-bit cut while decoding; the scan limit of progressive JPEGs; the 1 GiB cap.
#include "images/memory_budget.h"

#include <fcntl.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/file_system.h"
#include "images/commands.h"
#include "images/image_fixtures.h"
#include "images/picture.h"
#include "images/picture_commands.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::TempDir;

void putBE32(char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<char>(v >> (24 - 8 * i));
}
void putBE16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v >> 8);
  p[1] = static_cast<char>(v);
}

TEST(MemoryGate, AWorkerWaitsUntilItsMemoryIsFree) {
  MemoryGate gate(100);
  auto first = gate.Reserve(60);
  ASSERT_TRUE(first);
  EXPECT_EQ(gate.held(), 60);
  std::atomic<bool> started{false};
  std::thread second([&] {
    auto r = gate.Reserve(60);  // 120 would be over the budget: waits for the first
    started = true;
    EXPECT_TRUE(r);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(started);
  first->Release();
  second.join();
  EXPECT_TRUE(started);
  EXPECT_EQ(gate.held(), 0);  // the second's reservation ended with its thread
}

TEST(MemoryGate, MoreThanTheWholeBudgetIsRefusedAtOnce) {
  MemoryGate gate(100);
  EXPECT_FALSE(gate.Reserve(101));
  auto all = gate.Reserve(100);
  ASSERT_TRUE(all);
  MemoryReservation moved = std::move(*all);
  EXPECT_EQ(gate.held(), 100);
  moved.Release();
  EXPECT_EQ(gate.held(), 0);
}

// Counts the opens of one path on the thread it is in force.
class CountingFiles : public cli::PlainFileSystem {
 public:
  explicit CountingFiles(std::string path) : path_(std::move(path)) {}
  int Open(const std::string& path, int flags) override {
    if (path == path_) ++opens;
    return PlainFileSystem::Open(path, flags);
  }
  std::atomic<int> opens{0};

 private:
  std::string path_;
};

// A picture whose memory is taken by other work waits without its bytes, and is read again once
// the memory is free: what it decodes is the file as it is then.
TEST(MemoryGate, APictureWaitsWithoutHoldingItsBytes) {
  TempDir dir;
  const std::string path = dir.Write("p.png", fixtures::Png(fixtures::Gradient(40, 30)));
  MemoryGate& gate = PictureMemory();
  auto others = gate.Reserve(gate.budget());  // every byte of the budget taken by other work
  ASSERT_TRUE(others);
  CountingFiles files(path);
  cli::Result<Picture> pic = cli::Errorf("not loaded");
  std::thread worker([&] { pic = Load(files, path); });
  while (files.opens == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Replaced while the worker waits: a worker that kept the bytes would decode the old picture.
  testing::WriteBytes(path, fixtures::Png(fixtures::Gradient(20, 10)));
  others->Release();
  worker.join();
  ASSERT_TRUE(pic) << pic.error().message();
  EXPECT_EQ(pic->img.width, 20);
  EXPECT_EQ(files.opens, 2);
  EXPECT_GT(gate.held(), 0);  // the picture holds its memory until it goes
  pic = cli::Errorf("gone");
  EXPECT_EQ(gate.held(), 0);
}

// A PNG written row by row through zlib, so that a huge picture never sits in memory here.
void writePNG(const std::string& path, uint32_t w, uint32_t h, int depth, int colourType,
              const std::function<void(uint32_t y, std::string& row)>& fill) {
  std::string out = "\x89PNG\r\n\x1a\n";
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    char len[4], crc[4];
    putBE32(len, static_cast<uint32_t>(data.size()));
    putBE32(crc, static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    out.append(len, 4).append(body).append(crc, 4);
  };
  std::string ihdr(13, '\0');
  putBE32(&ihdr[0], w);
  putBE32(&ihdr[4], h);
  ihdr[8] = static_cast<char>(depth);
  ihdr[9] = static_cast<char>(colourType);
  chunk("IHDR", ihdr);
  const size_t channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
  std::string row(1 + w * channels * static_cast<size_t>(depth) / 8, '\0'), idat;
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<unsigned char> buf(1 << 16);
  auto pump = [&](int flush) {
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (uint32_t y = 0; y < h; y++) {
    row[0] = 0;
    fill(y, row);
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    pump(Z_NO_FLUSH);
  }
  pump(Z_FINISH);
  deflateEnd(&z);
  chunk("IDAT", idat);
  chunk("IEND", "");
  testing::WriteBytes(path, out);
}

// The 15000 x 15000 16-bit grey picture, made once for all the tests that need it.
const std::string& hugeGreyPNG() {
  static TempDir dir;
  static const std::string path = [] {
    std::string p = dir / "huge.png";
    writePNG(p, 15000, 15000, 16, 0, [](uint32_t, std::string& row) {
      for (size_t i = 1; i < row.size(); i += 2) {
        row[i] = '\x80';
        row[i + 1] = '\x40';
      }
    });
    return p;
  }();
  return path;
}

struct Limited {
  int code = -1;
  std::string out, err;
  int64_t peakBytes = 0;  // the run's peak resident memory
};

// The real binary in folder under an address-space limit (which the budget takes half of),
// measured with wait4.
Limited runLimited(const std::vector<std::string>& args, const std::string& folder, int64_t limitBytes) {
  Limited r;
#ifndef _WIN32
  std::string outPath = folder + "/.stdout", errPath = folder + "/.stderr";
  pid_t pid = fork();
  if (pid == 0) {
    rlimit lim{static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
    setrlimit(RLIMIT_AS, &lim);
    if (chdir(folder.c_str()) != 0) _exit(127);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(BRINDLE_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(BRINDLE_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakBytes = static_cast<int64_t>(ru.ru_maxrss) * 1024;
  r.out = testing::ReadBytes(outPath);
  r.err = testing::ReadBytes(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
#else
  (void)args;
  (void)folder;
  (void)limitBytes;
#endif
  return r;
}

constexpr int64_t kGiB = int64_t{1} << 30;

TEST(MemoryBudget, APictureNeedingMoreThanTheBudgetIsRefusedBeforeDecoding) {
  SKIP_WITHOUT_POSIX("an address-space limit");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit set here";
#endif
  if (PhysicalMemoryBytes() < 2 * kGiB) GTEST_SKIP() << "needs a machine with 2 GiB of memory";
  TempDir dir;
  ASSERT_EQ(link(hugeGreyPNG().c_str(), (dir / "photo.png").c_str()), 0);
  // A 2 GiB limit: a budget of 1 GiB, less than the picture's work needs.
  Limited r = runLimited({"convert", "photo.png", "--to", "png", "-o", "out.png"}, dir.path(), 2 * kGiB);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(
      std::regex_match(r.err, std::regex("brindle: photo\\.png is 15000 x 15000 pixels at 16 bits a sample: "
                                         "working on it needs [0-9.]+ GB of memory, more than the "
                                         "1\\.00 GB brindle allows itself on this machine\n")))
      << r.err;
  EXPECT_LT(r.peakBytes, 64 << 20) << "the pixels were decoded";
  EXPECT_FALSE(testing::FileExists(dir / "out.png"));
}

TEST(MemoryBudget, ABatchOfHugePicturesAtEightJobsStaysWithinTheBudget) {
  SKIP_WITHOUT_POSIX("an address-space limit and hard links");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit set here";
#endif
  if (PhysicalMemoryBytes() < 8 * kGiB) GTEST_SKIP() << "needs a machine with 8 GiB of memory";
  TempDir dir;
  std::vector<std::string> args = {"convert", "--to", "png", "--jobs", "8", "-o", "out/"};
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    ASSERT_EQ(link(hugeGreyPNG().c_str(), (dir / name).c_str()), 0);
    args.push_back(name);
  }
  // An 8 GiB limit gives a budget of 4 GiB: room for one of these pictures at a time (each peaks
  // near 1.8 GB), where three at once would take over 5 GB.
  Limited r = runLimited(args, dir.path(), 8 * kGiB);
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* name : {"a.png", "b.png", "c.png"})
    EXPECT_TRUE(testing::FileExists(dir / ("out/" + std::string(name)))) << name;
  EXPECT_LE(r.peakBytes, 4 * kGiB);
}

// Work that ends in 8 bits decodes a 16-bit picture without transparency straight into 8 bits:
// the same output as from the 8-bit picture of its high bytes.
TEST(MemoryBudget, SixteenBitsCutWhileDecodingGiveTheSamePixels) {
  TempDir dir;
  for (int colourType : {0, 2}) {
    auto sample = [](uint32_t y, size_t i) {
      return static_cast<uint16_t>((y * 7919 + i * 104729) * 2654435761u >> 7);
    };
    writePNG(dir / "deep.png", 97, 61, 16, colourType, [&](uint32_t y, std::string& row) {
      for (size_t i = 0; i < (row.size() - 1) / 2; i++) putBE16(&row[1 + 2 * i], sample(y, i));
    });
    writePNG(dir / "flat.png", 97, 61, 8, colourType, [&](uint32_t y, std::string& row) {
      for (size_t i = 0; i < row.size() - 1; i++) row[1 + i] = static_cast<char>(sample(y, i) >> 8);
    });
    for (const std::vector<std::string>& how : {std::vector<std::string>{"resize", "--percent", "50"},
                                                std::vector<std::string>{"convert", "--to", "jpg"}}) {
      std::vector<std::string> deep(how.begin() + 1, how.end()), flat = deep;
      deep.insert(deep.end(), {dir / "deep.png", "-o", dir / "deep-out/", "--force"});
      flat.insert(flat.end(), {dir / "flat.png", "-o", dir / "flat-out/", "--force"});
      auto d = testing::Run(kPictureCommands, how[0], deep), f = testing::Run(kPictureCommands, how[0], flat);
      ASSERT_EQ(d.code, 0) << d.err;
      ASSERT_EQ(f.code, 0) << f.err;
      const std::string ext = how[0] == "resize" ? "-49x31.png" : ".jpg";
      EXPECT_EQ(testing::ReadBytes(dir / ("deep-out/deep" + ext)),
                testing::ReadBytes(dir / ("flat-out/flat" + ext)))
          << how[0] << " colour type " << colourType;
    }
  }
}

// A progressive JPEG whose last scan is repeated until it has scans in all.
std::string withScans(const std::string& jpeg, int scans) {
  size_t last = jpeg.rfind("\xFF\xDA");
  std::string head = jpeg.substr(0, last), scan = jpeg.substr(last, jpeg.size() - 2 - last);
  int have = 0;
  for (size_t at = 0; (at = jpeg.find("\xFF\xDA", at)) != std::string::npos; at += 2) have++;
  std::string out = head;
  for (int i = 0; i < scans - have + 1; i++) out += scan;
  return out + "\xFF\xD9";
}

TEST(ScanLimit, ProgressiveJPEGsWithEndlessScansAreRefused) {
  TempDir dir;
  fixtures::LibJpegOptions o{.width = 64, .height = 48, .progressive = true};
  const std::string jpeg =
      fixtures::LibJpeg(o, [](int x, int y, int k) { return static_cast<uint8_t>(x * 3 + y * 5 + k * 40); });
  // The most scans still decoded, then one more, then the thousands an attack would hold.
  EXPECT_TRUE(Load(brindle::testing::PlainFiles(), dir.Write("ok.jpg", withScans(jpeg, 100))));
  for (int scans : {101, 20000}) {
    auto pic = Load(brindle::testing::PlainFiles(), dir.Write("many.jpg", withScans(jpeg, scans)));
    ASSERT_FALSE(pic) << scans;
    EXPECT_EQ(
        pic.error().message(),
        dir / "many.jpg" + " is damaged: it has more than 100 scans (real progressive JPEGs have 10 to 20)");
  }
}

// The plain file system, counting the opens of one path.
class CountingOpens : public cli::PlainFileSystem {
 public:
  explicit CountingOpens(std::string path) : path_(std::move(path)) {}
  int Open(const std::string& path, int flags) override {
    if (path == path_) ++opens;
    return PlainFileSystem::Open(path, flags);
  }
  int opens = 0;

 private:
  std::string path_;
};

// Every picture command refuses a file over the cap on its size alone: it is never opened.
TEST(ReadCap, PicturesOverOneGiBAreRefusedUnread) {
  TempDir dir;
  std::string big = dir / "big.png";
  int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kMaxFileBytes + 1), 0);  // sparse: no disk, no memory
  close(fd);
  const std::vector<std::vector<std::string>> runs = {
      {"compress", big, "-o", dir / "out/"},
      {"resize", big, "-o", dir / "out/", "--percent", "50"},
      {"convert", big, "-o", dir / "out/", "--to", "jpg"},
      {"strip", big, "-o", dir / "out/"},
      {"strip", "--check", big},
      {"images-to-pdf", big, "-o", dir / "out.pdf"},
  };
  for (const auto& run : runs) {
    CountingOpens counting(big);
    auto r = testing::Run(kPictureCommands, run[0], {run.begin() + 1, run.end()}, "", &counting);
    EXPECT_EQ(r.code, 1) << run[0] << " " << run[1];
    EXPECT_EQ(r.err, "brindle: " + big + " is larger than 1 GB\n") << run[0] << " " << run[1];
    EXPECT_EQ(counting.opens, 0) << run[0] << " " << run[1];
  }
}

}  // namespace
}  // namespace brindle::images
