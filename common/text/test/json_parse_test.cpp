// The safe JSON reading: what is parsed, what is a syntax error with its partial
// value, and what the reader refuses, without an exception, at any depth.
#include "common/text/json_parse.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace fv {
namespace {

// Repeats `open`, then puts `inner` once, then repeats `close`. An empty `close` gives a text that
// is never closed.
std::string nested(size_t depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Runs each text through the three-way parseJsonText and through both forms of parseJson, which
// only tell success from failure, and requires them to agree.
TEST(ParseJson, TellsParsedFromBrokenFromRefusedAtEveryDepth) {
  struct Row {
    const char* name;
    std::string text;
    JsonParseResult result;
    const char* error;  // the start of the message; nullptr: none
  };
  // 64 levels are the last depth accepted and 65 the first refused. The unclosed text is also a
  // syntax error, but it counts as refused because the depth limit is met before the end of the
  // text.
  const Row rows[] = {
      {"object", "{\"a\": [1, {\"b\": \"c\"}]}", JsonParseResult::kParsed, nullptr},
      {"arrays_64_deep", nested(64, "[", "", "]"), JsonParseResult::kParsed, nullptr},
      {"arrays_65_deep", nested(65, "[", "", "]"), JsonParseResult::kRefused,
       "nested deeper than 64 levels"},
      {"arrays_1000_deep", nested(1000, "[", "", "]"), JsonParseResult::kRefused,
       "nested deeper than 64 levels"},
      {"arrays_100000_deep", nested(100000, "[", "", "]"), JsonParseResult::kRefused,
       "nested deeper than 64 levels"},
      {"objects_100000_deep", nested(100000, "{\"k\":", "1", "}"), JsonParseResult::kRefused,
       "nested deeper than 64 levels"},
      {"unclosed_100000_deep", nested(100000, "[", "", ""), JsonParseResult::kRefused,
       "nested deeper than 64 levels"},
      {"missing_bracket", "{\"a\": 1, \"b\": [1, 2", JsonParseResult::kSyntaxError, "* Line 1"},
      {"empty", "", JsonParseResult::kSyntaxError, "* Line 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both outputs start with leftovers, so the checks below show that a call replaces what the
    // caller's variables held before.
    Json::Value value(7);
    std::string error = "stale";
    const JsonParseResult result = parseJsonText(row.text, value, error);
    EXPECT_EQ(result, row.result);
    if (row.error) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test;
      // the rest of the message is left open.
      EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    // Only a refusal promises a null value. After a syntax error the value may hold what was read
    // up to that point.
    if (result == JsonParseResult::kRefused) {
      EXPECT_TRUE(value.isNull());
    }

    Json::Value whole;
    std::string whole_error;
    EXPECT_EQ(parseJson(row.text, whole, whole_error), result == JsonParseResult::kParsed);
    // parseJson gives all or nothing: the partial value that parseJsonText leaves after a syntax
    // error must not come through here.
    if (result != JsonParseResult::kParsed) {
      EXPECT_TRUE(whole.isNull());
    }
    std::istringstream in(row.text);
    Json::Value streamed;
    EXPECT_EQ(parseJson(in, streamed, whole_error), result == JsonParseResult::kParsed);
    // The stream form must give the same value as the string form, which for a failed text means
    // null in both.
    EXPECT_EQ(streamed, whole);
  }
}

// The record reading counts every key the reader delivered before a syntax error.
TEST(ParseJson, ASyntaxErrorKeepsWhatWasReadBeforeIt) {
  Json::Value value;
  std::string error;
  // The text ends inside the array of "b", after "a" is complete, so "a" must still be there with
  // its value.
  ASSERT_EQ(parseJsonText("{\"a\": 1, \"b\": [1, 2", value, error), JsonParseResult::kSyntaxError);
  EXPECT_EQ(value["a"].asInt(), 1);
}

// The newline after the closing brace must not count as an error.
TEST(ParseJson, ReadsAStreamWhole) {
  std::istringstream in("{\"1\": {\"tilename\": \"1.png\", \"zoomlevel\": 18.0}}\n");
  Json::Value value;
  std::string error;
  ASSERT_TRUE(parseJson(in, value, error)) << error;
  EXPECT_EQ(value["1"]["tilename"].asString(), "1.png");
  EXPECT_EQ(value["1"]["zoomlevel"].asDouble(), 18.0);
}

}  // namespace
}  // namespace fv
