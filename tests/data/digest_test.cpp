#include "data/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace brindle::data {
namespace {

// A million "a" fed in uneven pieces crosses every block boundary of every algorithm; the
// digests are the published test vectors for that message.
TEST(Digest, MillionAsInUnevenPiecesGiveThePublishedDigests) {
  struct Case {
    DigestKind kind;
    const char* hex;
  } cases[] = {
      {DigestKind::kMd5, "7707d6ae4e027c70eea2a935c2296f21"},
      {DigestKind::kSha1, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {DigestKind::kSha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {DigestKind::kSha512,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  const std::string as(1000000, 'a');
  for (const Case& c : cases) {
    Digest d(c.kind);
    size_t at = 0;
    for (size_t piece = 1; at < as.size(); piece = piece * 3 + 1) {
      size_t n = std::min(piece % 9973, as.size() - at);
      d.Update(as.data() + at, n);
      at += n;
    }
    EXPECT_EQ(HexDigest(d.Finish()), c.hex) << c.hex;
  }
}

TEST(Digest, FinishStartsOver) {
  Digest d(DigestKind::kSha256);
  d.Update("abc", 3);
  std::string first = d.Finish();
  d.Update("abc", 3);
  EXPECT_EQ(d.Finish(), first);
  EXPECT_EQ(HexDigest(d.Finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace brindle::data
