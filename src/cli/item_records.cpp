#include "cli/item_records.h"

namespace brindle::cli {

JValue WrittenRecord(const std::string& input, const std::string& output, int64_t inputBytes,
                     int64_t outputBytes, const std::string& note) {
  JValue r = JValue::Object()
                 .Set("input", input)
                 .Set("status", kWritten)
                 .Set("output", output)
                 .Set("input_bytes", static_cast<long long>(inputBytes))
                 .Set("output_bytes", static_cast<long long>(outputBytes));
  if (!note.empty()) r.Set("note", note);
  return r;
}

JValue SkippedRecord(const std::string& input, const std::string& note) {
  return JValue::Object().Set("input", input).Set("status", kSkipped).Set("note", note);
}

JValue FailedRecord(const std::string& input, const std::string& error) {
  return JValue::Object().Set("input", input).Set("status", kFailed).Set("error", error);
}

}  // namespace brindle::cli
