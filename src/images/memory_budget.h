// The memory picture work may hold at once: what one picture's work will take (from its header,
// before any pixel is decoded), the budget (a share of this machine's memory), and the gate that
// lets a worker start a picture only while everything being worked on fits the budget.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "cli/error.h"

namespace brindle::images {

// Picture work may hold half of the memory: the rest is left to the system, the other programs
// running and whatever the estimates below miss. A worker waits for memory rather than starting a
// picture that would push the sum past this, however many --jobs were asked for.
inline constexpr int64_t kBudgetShareDivisor = 2;
// Without a figure for the machine's memory, the budget a small computer can still give.
inline constexpr int64_t kFallbackBudgetBytes = int64_t{2} << 30;

// What a picture's work holds per pixel beyond its decoded raster, from the commands' measured
// peaks, rounded up: a working-form copy (8-bit RGBA) ...
inline constexpr int64_t kWorkingCopyBytesPerPixel = 4;
// ... the PNG encoder's copies of the raster it writes (the reduced, straight or packed forms):
// up to three times the raster itself ...
inline constexpr int64_t kPNGEncodeCopies = 3;
// ... and for JPEG the encoder's buffer of every coefficient (the trellis and optimised Huffman
// tables need all blocks kept: 2 bytes a coefficient, up to 3 samples a pixel at 4:4:4, 1.5 at
// 4:2:0) with its per-block masking and its rows of samples.
inline constexpr int64_t kJPEGEncodeBytesPerPixel = 7;

// The encoder the work ends in.
enum class EncodeKind { kNone, kJPEG, kPNG };

// What a picture will cost, from its header and what the command does with it.
struct PictureWork {
  int64_t fileBytes = 0;          // the file's bytes, held while working
  int64_t width = 0, height = 0;  // as stored
  int64_t decodedBytesPerPixel = 4;
  int64_t decoderBytes = 0;             // the decoder's own buffers (a progressive JPEG's coefficients)
  int64_t outWidth = 0, outHeight = 0;  // the scaled copy, 0 when the picture is not scaled
  EncodeKind encode = EncodeKind::kPNG;
};
// The bytes the work above holds at its peak.
int64_t WorkBytes(const PictureWork& work);

// Physical memory in bytes (GlobalMemoryStatusEx on Windows, sysconf elsewhere); 0 when unknown.
int64_t PhysicalMemoryBytes();
// The address-space limit set for this process (ulimit -v), 0 when there is none.
int64_t AddressSpaceLimitBytes();
// The budget: kBudgetShareDivisor-th part of the physical memory, or of the address-space limit
// when that is lower. Worked out once.
int64_t MemoryBudgetBytes();

class MemoryGate;

// Holds part of a gate's budget until it ends (or Release).
class MemoryReservation {
 public:
  MemoryReservation() = default;
  ~MemoryReservation() { Release(); }
  MemoryReservation(MemoryReservation&& other) noexcept;
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  void Release();
  int64_t bytes() const { return bytes_; }

 private:
  friend class MemoryGate;
  MemoryGate* gate_ = nullptr;
  int64_t bytes_ = 0;
};

// Lets work start while the bytes it needs fit beside what the work already started holds.
class MemoryGate {
 public:
  explicit MemoryGate(int64_t budget) : budget_(budget) {}
  MemoryGate(const MemoryGate&) = delete;
  MemoryGate& operator=(const MemoryGate&) = delete;

  // Waits until bytes fit, then holds them. A need above the whole budget fails at once (an error
  // without text: the caller words it); a need that fits waits only while other work is held, so
  // one picture at a time always goes ahead.
  cli::Result<MemoryReservation> Reserve(int64_t bytes);
  // The same without waiting: nothing when the bytes do not fit now.
  std::optional<MemoryReservation> TryReserve(int64_t bytes);
  int64_t budget() const { return budget_; }
  int64_t held() const;

 private:
  friend class MemoryReservation;
  void give(int64_t bytes);
  mutable std::mutex mu_;
  std::condition_variable freed_;
  int64_t held_ = 0;
  int64_t budget_;
};

// The gate of all picture work in this process, with MemoryBudgetBytes().
MemoryGate& PictureMemory();

// "photo.png is 15000 x 15000 pixels at 16 bits a sample: working on it needs 9.05 GB of memory,
// more than the 5.75 GB brindle allows itself on this machine"
std::string TooMuchMemory(const std::string& path, const PictureWork& work, int bitsPerSample,
                          int64_t budget);

}  // namespace brindle::images
