// The JSON record of one input, shared by every command that works through its inputs one by one
// (compress, resize, convert, strip, images-to-pdf, split and join): the same field names
// everywhere, an array of them whatever the number of inputs.
//
//   {"input": "IMG_1.jpg", "status": "written", "output": "IMG_1-small.jpg",
//    "input_bytes": 2048576, "output_bytes": 512000, "note": "quality 72"}
//
// status is "written" (output names the file made), "skipped" (nothing written; note says why)
// or "failed" (error holds the message). Commands add fields of their own after these.
#pragma once

#include <cstdint>
#include <string>

#include "cli/json_out.h"

namespace brindle::cli {

inline constexpr const char* kWritten = "written";
inline constexpr const char* kSkipped = "skipped";
inline constexpr const char* kFailed = "failed";

// An input whose result was written to output; note is left out when empty.
JValue WrittenRecord(const std::string& input, const std::string& output, int64_t inputBytes,
                     int64_t outputBytes, const std::string& note = "");
// An input left as it was, and why.
JValue SkippedRecord(const std::string& input, const std::string& note);
// An input that failed, with the message a person would read.
JValue FailedRecord(const std::string& input, const std::string& error);

}  // namespace brindle::cli
