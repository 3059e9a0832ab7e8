// Buffered secure random bytes and unbiased bounded integers.
#include "gen/randgen.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/strings.h"

namespace brindle::gen {

cli::Status RandGen::Fill(uint8_t* buf, size_t n) {
  if (static_cast<size_t>(have_ - off_) < n) {
    // Requests larger than the pool go straight to the source; smaller ones refill it, so that
    // many small requests (a UUID's 10 or 16 bytes) share one system call.
    if (n > kPool) return src_(buf, n);
    if (auto st = refill(); !st) return st;
  }
  std::memcpy(buf, buf_.data() + off_, n);
  off_ += static_cast<int>(n);
  return {};
}

cli::Status RandGen::refill() {
  if (auto st = src_(buf_.data(), kPool); !st) return st;
  off_ = 0;
  have_ = kPool;
  return {};
}

cli::Result<uint32_t> RandGen::Word() {
  if (have_ < off_ + 4) {
    if (auto st = refill(); !st) return cli::Fail(st.error());
  }
  const uint8_t* p = buf_.data() + off_;
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  off_ += 4;
  return v;
}

cli::Result<uint32_t> RandGen::Intn(uint32_t n) {
  if (n == 0) return 0;  // no valid bound; callers never ask
  // limit = 2^32 - (2^32 mod n); words at or above it would favour the low results.
  const uint64_t span = uint64_t(1) << 32;
  const uint64_t limit = span - span % n;
  for (;;) {
    auto w = Word();
    if (!w) return cli::Fail(w.error());
    if (*w < limit) return *w % n;
  }
}

cli::Error RandErr(const cli::Error& err) { return err.Wrap("cannot read random bytes: "); }

}  // namespace brindle::gen
