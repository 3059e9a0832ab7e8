// Reading and writing fixed-width integers in a stated byte order, for the file formats that
// store them (TIFF and EXIF in either order, ZIP and BMP little-endian, PNG and ISO boxes
// big-endian).
//
// The readers take a pointer to the first byte (char or uint8_t alike) or a string and an offset.
// REQUIRES: the bytes read lie inside the buffer; callers check the length first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindle::cli {

inline uint16_t DecodeLE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t DecodeLE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline uint64_t DecodeLE64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint64_t(DecodeLE32(b)) | uint64_t(DecodeLE32(b + 4)) << 32;
}

inline uint16_t DecodeBE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

inline uint32_t DecodeBE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

inline uint16_t DecodeLE16(std::string_view s, size_t i) { return DecodeLE16(s.data() + i); }
inline uint32_t DecodeLE32(std::string_view s, size_t i) { return DecodeLE32(s.data() + i); }
inline uint64_t DecodeLE64(std::string_view s, size_t i) { return DecodeLE64(s.data() + i); }
inline uint16_t DecodeBE16(std::string_view s, size_t i) { return DecodeBE16(s.data() + i); }
inline uint32_t DecodeBE32(std::string_view s, size_t i) { return DecodeBE32(s.data() + i); }

// Either order, chosen at run time (TIFF says its order in its first two bytes).
inline uint16_t Decode16(const void* p, bool bigEndian) { return bigEndian ? DecodeBE16(p) : DecodeLE16(p); }
inline uint32_t Decode32(const void* p, bool bigEndian) { return bigEndian ? DecodeBE32(p) : DecodeLE32(p); }

inline void PutBE32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

}  // namespace brindle::cli
