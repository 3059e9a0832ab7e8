// The text inside one input, whatever holds it: UTF-8 as it is, UTF-16 with a byte-order mark
// decoded, the text of office documents and books taken out of them; anything else (a PDF, a
// picture, bytes with NUL in them) is refused by the name content detection gives it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "cli/error.h"

namespace brindle::cli {
class Ctx;
}

namespace brindle::text {

// A document (a ZIP) arriving through a pipe is read into memory to reach its directory at the
// end; one larger than this is refused.
inline constexpr size_t kMaxPipedDocument = size_t{64} << 20;

// What unrecognised bytes that are no text are called.
inline constexpr std::string_view kBinaryData = "binary data";

// Hands the input's text, as UTF-8, to emit in pieces ("-" is standard input). Fails with
// "NAME is not text (KIND)" for content that is not text, with the read error for an unreadable
// input, or with what makes a document unreadable.
cli::Status ReadableText(cli::Ctx& ctx, const std::string& name,
                         const std::function<cli::Status(std::string_view)>& emit);

// UTF-16 with the given byte order, fed in pieces of any size, as UTF-8 (an unpaired surrogate,
// and an odd byte at the end, become U+FFFD).
class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool bigEndian) : big_(bigEndian) {}
  void Feed(std::string_view bytes, std::string& out);
  void Finish(std::string& out);

 private:
  void unit(char16_t u, std::string& out);
  bool big_;
  bool haveByte_ = false;
  unsigned char byte_ = 0;
  char16_t high_ = 0;  // a high surrogate waiting for its low half
};

}  // namespace brindle::text
