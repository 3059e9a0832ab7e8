// Cutting a stream of bytes read in blocks into pieces that never end inside a UTF-8 sequence, so
// that code that decodes a piece at a time decodes exactly what it would decode in one text.
#pragma once

#include <cstddef>
#include <string_view>

namespace brindle::text {

// The length of the longest prefix of s that does not end with the first bytes of a sequence
// that later bytes could complete. Only the last three bytes are looked at.
inline size_t WholeSequencesPrefix(std::string_view s) {
  const size_t n = s.size();
  for (size_t k = 1; k <= 3 && k <= n; ++k) {
    auto b = static_cast<unsigned char>(s[n - k]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    if (b < 0xC0 || b >= 0xF8) return n;
    size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return need > k ? n - k : n;
  }
  return n;
}

// Holds back the incomplete sequence at the end of each block and puts it in front of the next.
class Utf8Pieces {
 public:
  // Calls piece(text) zero or more times with the bytes of block that can be decoded now.
  template <class F>
  void Feed(std::string_view block, F&& piece) {
    if (held_ > 0) {
      // Complete the held sequence with the continuation bytes that follow it, then let it go:
      // whole or broken, it decodes the same from here on.
      auto lead = static_cast<unsigned char>(buf_[0]);
      size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      while (held_ < need && !block.empty() && (static_cast<unsigned char>(block[0]) & 0xC0) == 0x80) {
        buf_[held_++] = block[0];
        block.remove_prefix(1);
      }
      if (held_ < need && block.empty()) return;  // still waiting
      piece(std::string_view(buf_, held_));
      held_ = 0;
    }
    size_t whole = WholeSequencesPrefix(block);
    if (whole > 0) piece(block.substr(0, whole));
    for (size_t i = whole; i < block.size(); ++i) buf_[held_++] = block[i];
  }
  // The bytes still held at the end of the stream, which no later byte can complete.
  template <class F>
  void Finish(F&& piece) {
    if (held_ > 0) piece(std::string_view(buf_, held_));
    held_ = 0;
  }

 private:
  char buf_[4] = {};
  size_t held_ = 0;
};

}  // namespace brindle::text
