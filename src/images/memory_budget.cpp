#include "images/memory_budget.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>

#include "cli/format.h"
#include "cli/numbers.h"

namespace brindle::images {
namespace {

// An eighth more than the figures below, for what they round away: allocator slack, the
// decoders' rows and tables, the report's strings.
constexpr int64_t kHeadroomDivisor = 8;

int64_t workBytes(const PictureWork& w) {
  const int64_t pixels = w.width * w.height;
  const bool scaled = w.outWidth > 0 && w.outHeight > 0;
  const int64_t outPixels = scaled ? w.outWidth * w.outHeight : pixels;
  int64_t bytes = w.fileBytes + w.decoderBytes + pixels * w.decodedBytesPerPixel;
  if (scaled) {
    // The source in working form (twice when it has transparency to premultiply), the scaled
    // copy, then the encoder's work on that copy.
    bytes += pixels * 2 * kWorkingCopyBytesPerPixel + outPixels * kWorkingCopyBytesPerPixel;
    if (w.encode == EncodeKind::kPNG) bytes += outPixels * kWorkingCopyBytesPerPixel * kPNGEncodeCopies;
    if (w.encode == EncodeKind::kJPEG) bytes += outPixels * kJPEGEncodeBytesPerPixel;
    return bytes;
  }
  if (w.encode == EncodeKind::kPNG) {
    // The raster as decoded is what is written; one working copy besides for the checks.
    bytes += pixels * (w.decodedBytesPerPixel * kPNGEncodeCopies + kWorkingCopyBytesPerPixel);
  } else if (w.encode == EncodeKind::kJPEG) {
    // Flattened onto white through working copies (up to three with transparency), then encoded.
    bytes += pixels * (3 * kWorkingCopyBytesPerPixel + kJPEGEncodeBytesPerPixel);
  } else {
    bytes += pixels * kWorkingCopyBytesPerPixel;
  }
  return bytes;
}

}  // namespace

int64_t WorkBytes(const PictureWork& w) {
  const int64_t bytes = workBytes(w);
  return bytes + bytes / kHeadroomDivisor;
}

int64_t PhysicalMemoryBytes() {
#ifdef _WIN32
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<int64_t>(status.ullTotalPhys);
#else
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<int64_t>(pages) * size;
#endif
}

int64_t AddressSpaceLimitBytes() {
#ifdef _WIN32
  return 0;
#else
  struct rlimit lim;
  if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<int64_t>(std::min<rlim_t>(lim.rlim_cur, INT64_MAX));
#endif
}

int64_t MemoryBudgetBytes() {
  static const int64_t budget = [] {
    int64_t memory = PhysicalMemoryBytes();
    int64_t limit = AddressSpaceLimitBytes();
    if (limit > 0 && (memory == 0 || limit < memory)) memory = limit;
    return memory > 0 ? memory / kBudgetShareDivisor : kFallbackBudgetBytes;
  }();
  return budget;
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : gate_(other.gate_), bytes_(other.bytes_) {
  other.gate_ = nullptr;
  other.bytes_ = 0;
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    Release();
    gate_ = other.gate_;
    bytes_ = other.bytes_;
    other.gate_ = nullptr;
    other.bytes_ = 0;
  }
  return *this;
}

void MemoryReservation::Release() {
  if (gate_ != nullptr && bytes_ > 0) gate_->give(bytes_);
  gate_ = nullptr;
  bytes_ = 0;
}

cli::Result<MemoryReservation> MemoryGate::Reserve(int64_t bytes) {
  if (bytes > budget_) return cli::Fail(cli::Error::Plain(""));
  MemoryReservation r;
  if (bytes <= 0) return r;
  std::unique_lock<std::mutex> lock(mu_);
  freed_.wait(lock, [&] { return held_ + bytes <= budget_; });
  held_ += bytes;
  r.gate_ = this;
  r.bytes_ = bytes;
  return r;
}

std::optional<MemoryReservation> MemoryGate::TryReserve(int64_t bytes) {
  MemoryReservation r;
  if (bytes > budget_) return std::nullopt;
  if (bytes <= 0) return r;
  std::lock_guard<std::mutex> lock(mu_);
  if (held_ + bytes > budget_) return std::nullopt;
  held_ += bytes;
  r.gate_ = this;
  r.bytes_ = bytes;
  return r;
}

int64_t MemoryGate::held() const {
  std::lock_guard<std::mutex> lock(mu_);
  return held_;
}

void MemoryGate::give(int64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_ -= bytes;
  }
  freed_.notify_all();
}

MemoryGate& PictureMemory() {
  static MemoryGate gate(MemoryBudgetBytes());
  return gate;
}

std::string TooMuchMemory(const std::string& path, const PictureWork& work, int bitsPerSample,
                          int64_t budget) {
  return cli::Format(
      "%s is %lld x %lld pixels at %d bits a sample: working on it needs %s of memory, more than "
      "the %s brindle allows itself on this machine",
      path.c_str(), static_cast<long long>(work.width), static_cast<long long>(work.height), bitsPerSample,
      cli::FormatSize(WorkBytes(work)).c_str(), cli::FormatSize(budget).c_str());
}

}  // namespace brindle::images
