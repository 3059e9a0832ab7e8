// Base64 of RFC 4648: a table-driven encoder (standard alphabet with padding, or URL-safe without)
// and a lenient decoder, plus the base64-encode-decode command.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/error.h"

namespace brindle::text {

// Standard (or with url the URL-safe, unpadded) base64 of a stream of bytes fed in pieces of any
// size: up to two bytes wait for the next piece.
class Base64Encoder {
 public:
  explicit Base64Encoder(bool url) : url_(url) {}
  // Appends the base64 of every whole group of three bytes so far to out.
  void Feed(std::string_view data, std::string& out);
  // Appends the last one or two bytes (padded unless url); no line end.
  void Finish(std::string& out);

 private:
  bool url_;
  unsigned char hold_[3] = {};
  size_t held_ = 0;
};

// The lenient decoder of DecodeBase64 over a text fed in pieces of any size: a group of four
// characters may be split between pieces, white space may stand anywhere.
class Base64Decoder {
 public:
  // Appends the decoded bytes of every whole group so far to out; false when the text is not
  // valid base64 (and every later call fails too).
  bool Feed(std::string_view text, std::string& out);
  // The end of the text: supplies missing padding; false when the text is not valid base64.
  bool Finish(std::string& out);

 private:
  static size_t putLast(const unsigned char* group, unsigned char* out);
  unsigned char q_[4] = {};
  int qn_ = 0;
  bool padded_ = false;  // a padded group was read: only white space may follow
  bool failed_ = false;
};

// The base64 text of data on one line, without a line end. url selects the URL-safe alphabet
// ("-" and "_") and leaves the padding out.
std::string EncodeBase64(std::string_view data, bool url);

// Decodes leniently: white space (tab, line feed, vertical tab, form feed, carriage return and
// space) is ignored, both alphabets are accepted, missing padding is supplied, and leftover bits
// in the last character need not be zero. Anything else fails with "input is not valid base64".
cli::Result<std::string> DecodeBase64(std::string text);

}  // namespace brindle::text
