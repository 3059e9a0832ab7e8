// The real binary and libcrypto, which it opens on the first digest rather than at start: a
// start needs no libcrypto at all, and a broken one stops a digest the way the loader would.
#include <gtest/gtest.h>

#include <string>

#include "support/testutil.h"

namespace brindle {
namespace {

using testing::RunBinary;

// Each case puts a different broken libcrypto.so.3 first on the library path.
TEST(CryptoLibrary, OpenedOnlyByADigestWhichStopsWithTheLoadersMessageWhenItIsBroken) {
#if defined(_WIN32) || defined(BRINDLE_LINKED_CRYPTO)
  GTEST_SKIP() << "this build has libcrypto linked in, or uses the system's own hashing";
#else
  struct Case {
    const char* what;
    const char* bytes;    // the fake library's bytes; null: a copy of a real library without them
    const char* message;  // what the loader's message names
  } cases[] = {
      {"not a shared library", "not an ELF file\n", "libcrypto.so.3"},
      {"a library without the digests", nullptr, "MD5_Init"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    std::string fake = dir / "libcrypto.so.3";
    if (c.bytes != nullptr) {
      dir.Write("libcrypto.so.3", c.bytes);
    } else {
      int code = 0;
      testing::Shell(
          "cp \"$(ldconfig -p | awk '$1 == \"libz.so.1\" && /x86-64/ { print $NF; exit }')\" " + fake, &code);
      ASSERT_EQ(code, 0);
    }
    std::string input = dir.Write("in.txt", "abc");
    std::vector<std::string> env = {"LD_LIBRARY_PATH=" + dir.path()};

    auto uuid = RunBinary({"uuid"}, "", "", env);
    EXPECT_EQ(uuid.code, 0) << c.what << ": " << uuid.err;
    EXPECT_EQ(uuid.out.size(), 37u) << c.what;

    auto hash = RunBinary({"hash", "--algo", "md5", input}, "", "", env);
    EXPECT_EQ(hash.code, 127) << c.what;
    EXPECT_EQ(hash.out, "") << c.what;
    EXPECT_EQ(hash.err.rfind("brindle: error while loading shared libraries: ", 0), 0u) << hash.err;
    EXPECT_NE(hash.err.find(c.message), std::string::npos) << c.what << ": " << hash.err;
  }
  // With the system's own library the same digest is the published one.
  testing::TempDir dir;
  auto hash = RunBinary({"hash", "--algo", "md5", dir.Write("in.txt", "abc")});
  EXPECT_EQ(hash.code, 0) << hash.err;
  EXPECT_EQ(hash.out.substr(0, 32), "900150983cd24fb0d6963f7d28e17f72");
#endif
}

}  // namespace
}  // namespace brindle
