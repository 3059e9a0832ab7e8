// Classifies 64 bytes at a time into bit masks (bit i describes byte i), so that the text counters
// can skip through long ASCII stretches a block at a time instead of a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brindle::text {

inline constexpr size_t kMaskBlock = 64;

// The kinds of byte a mask can pick out.
enum class ByteKind {
  kNonAscii,        // 0x80-0xFF
  kAsciiSpace,      // tab, line feed, vertical tab, form feed, carriage return, space
  kLetterOrDigit,   // A-Z, a-z, 0-9
  kWordJoiner,      // ' and -
  kLineFeed,        // \n
  kTerminatorLead,  // . ! ? and the first bytes of … 。！？ (0xE2, 0xE3, 0xEF)
};

namespace detail {

constexpr bool ByteIs(ByteKind kind, unsigned char b) {
  switch (kind) {
    case ByteKind::kNonAscii:
      return b >= 0x80;
    case ByteKind::kAsciiSpace:
      return (b >= 0x09 && b <= 0x0D) || b == ' ';
    case ByteKind::kLetterOrDigit:
      return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    case ByteKind::kWordJoiner:
      return b == '\'' || b == '-';
    case ByteKind::kLineFeed:
      return b == '\n';
    case ByteKind::kTerminatorLead:
      return b == '.' || b == '!' || b == '?' || b == 0xE2 || b == 0xE3 || b == 0xEF;
  }
  return false;
}

#if defined(__SSE2__)
// 0xFF in each lane whose byte is of the kind. Signed compares are safe: every ASCII range tested
// lies below 0x80, and bytes from 0x80 up compare as negative.
template <ByteKind kind>
inline __m128i Lanes(__m128i v) {
  auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  auto in = [](__m128i x, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  if constexpr (kind == ByteKind::kNonAscii) {
    return v;
  } else if constexpr (kind == ByteKind::kAsciiSpace) {
    return _mm_or_si128(in(v, 0x09, 0x0D), eq(' '));
  } else if constexpr (kind == ByteKind::kLetterOrDigit) {
    __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    return _mm_or_si128(in(lower, 'a', 'z'), in(v, '0', '9'));
  } else if constexpr (kind == ByteKind::kWordJoiner) {
    return _mm_or_si128(eq('\''), eq('-'));
  } else if constexpr (kind == ByteKind::kLineFeed) {
    return eq('\n');
  } else {
    __m128i ascii = _mm_or_si128(_mm_or_si128(eq('.'), eq('!')), eq('?'));
    __m128i lead = _mm_or_si128(_mm_or_si128(eq('\xE2'), eq('\xE3')), eq('\xEF'));
    return _mm_or_si128(ascii, lead);
  }
}
#endif

}  // namespace detail

// The mask of the bytes of one kind among the 64 bytes at p (all 64 must be readable).
template <ByteKind kind>
inline uint64_t BlockMask(const unsigned char* p) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    auto bits = static_cast<uint32_t>(_mm_movemask_epi8(detail::Lanes<kind>(v)));
    mask |= static_cast<uint64_t>(bits) << (16 * part);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (size_t i = 0; i < kMaskBlock; ++i) {
    if (detail::ByteIs(kind, p[i])) mask |= uint64_t{1} << i;
  }
  return mask;
#endif
}

// The bits below the lowest set bit of mask (all bits when mask is 0).
inline uint64_t BitsBelowFirst(uint64_t mask) { return mask == 0 ? ~uint64_t{0} : (mask & -mask) - 1; }

}  // namespace brindle::text
