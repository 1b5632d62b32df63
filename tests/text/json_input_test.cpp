// Reading JSON from outside: one value, the reader's own description of bad
// text, and the nesting bound exactly at its limit.
#include "text/json_input.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quellmar::text {
namespace {

std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonInput, ReadsOneValueAndDescribesBadText) {
  const auto value = parse_outside_json(R"({"a": [1, "b"]})");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ((*value)["a"][1], "b");

  for (const std::string bad : {"", "{", "[1] [2]", "{\"a\": }"}) {
    const auto refused = parse_outside_json(bad);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_TRUE(refused.error().starts_with("[json.exception.parse_error")) << refused.error();
  }
}

TEST(JsonInput, NestingIsBoundedAtTheLimit) {
  // The top value is level 0; the bound counts the levels inside it.
  EXPECT_TRUE(parse_outside_json(nested_arrays(json_depth_limit + 1)).has_value());
  EXPECT_TRUE(parse_outside_json("{\"a\": " + nested_arrays(json_depth_limit) + "}").has_value());
  for (const std::string& text :
       {nested_arrays(json_depth_limit + 2), "{\"a\": " + nested_arrays(json_depth_limit + 1) + "}",
        nested_arrays(100000)}) {
    const auto refused = parse_outside_json(text);
    ASSERT_FALSE(refused.has_value()) << text.size();
    EXPECT_EQ(refused.error(), "JSON nested deeper than 64 levels");
  }
}

}  // namespace
}  // namespace quellmar::text
