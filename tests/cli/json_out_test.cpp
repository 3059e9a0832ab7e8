/*
 * Builds one nested value and compares its whole encoded text, which fixes indentation, escapes,
 * key order and number formats together.
 */
#include "cli/json_out.h"

#include <gtest/gtest.h>

namespace brindle::cli {
namespace {

TEST(JSONOut, RecordsMapsAndEscapes) {
  JValue rec = JValue::Object();
  rec.Set("name", "a<b>&\"c\"\n\x01\xff\u2028").Set("size", 12).Set("ratio", 0.5).Set("none", JValue());
  JValue m = JValue::Map();
  // An Object keeps the order of its Set calls, but a Map sorts its keys: "b" is set first and "a"
  // is written first.
  m.Set("b", true).Set("a", JValue::Array());
  rec.Set("map", m).Set("empty", JValue::Map());
  JValue list = JValue::Array();
  // Large and tiny numbers get an exponent, and a whole double is written without a fraction.
  list.Push(1).Push(1e21).Push(1e-7).Push(123456789.0);
  rec.Set("list", list);
  EXPECT_EQ(EncodeJSON(rec),
            "{\n"
            "  \"name\": \"a<b>&\\\"c\\\"\\n\\u0001\\ufffd\\u2028\",\n"
            "  \"size\": 12,\n"
            "  \"ratio\": 0.5,\n"
            "  \"none\": null,\n"
            "  \"map\": {\n"
            "    \"a\": [],\n"
            "    \"b\": true\n"
            "  },\n"
            "  \"empty\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    1e+21,\n"
            "    1e-7,\n"
            "    123456789\n"
            "  ]\n"
            "}\n");
  // The compact form also drops the final line feed.
  EXPECT_EQ(EncodeJSON(list, false), "[1,1e+21,1e-7,123456789]");
}

}  // namespace
}  // namespace brindle::cli
