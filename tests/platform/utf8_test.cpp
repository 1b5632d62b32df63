// The platform's UTF-8 decoder and encoder: each sequence valid, malformed
// (with the span Unicode's replacement rule needs) or cut off at the end.
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace quellmar::platform::utf8 {
namespace {

TEST(Utf8Decode, GivesEachSequenceItsCodePointOrItsFaultAndSpan) {
  const struct {
    std::string text;
    std::size_t index;
    Status status;
    char32_t code_point;
    std::size_t length;
  } cases[] = {
      {"a", 0, Status::valid, U'a', 1},
      {"\x7F", 0, Status::valid, 0x7F, 1},
      {"\xC2\x80", 0, Status::valid, 0x80, 2},
      {"ção", 0, Status::valid, U'ç', 2},
      {"ção", 2, Status::valid, U'ã', 2},
      {"\xE0\xA0\x80", 0, Status::valid, 0x800, 3},
      {"\xEF\xBF\xBD", 0, Status::valid, 0xFFFD, 3},
      {"\xF0\x90\x80\x80", 0, Status::valid, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0, Status::valid, 0x10FFFF, 4},
      // A stray continuation byte and lead bytes that start nothing valid.
      {"\x80z", 0, Status::malformed, 0xFFFD, 1},
      {"\xC0\xAF", 0, Status::malformed, 0xFFFD, 1},
      {"\xC1\xBF", 0, Status::malformed, 0xFFFD, 1},
      {"\xF5\x80\x80\x80", 0, Status::malformed, 0xFFFD, 1},
      {"\xFF", 0, Status::malformed, 0xFFFD, 1},
      // Second bytes outside the lead's range: overlong, surrogate, too large.
      {"\xE0\x80\x80", 0, Status::malformed, 0xFFFD, 1},
      {"\xED\xA0\x80", 0, Status::malformed, 0xFFFD, 1},
      {"\xF0\x80\x80\x80", 0, Status::malformed, 0xFFFD, 1},
      {"\xF4\x90\x80\x80", 0, Status::malformed, 0xFFFD, 1},
      // The span ends before the first byte that does not fit.
      {"\xE2\x82z", 0, Status::malformed, 0xFFFD, 2},
      {"\xF0\x9F\x8Ez", 0, Status::malformed, 0xFFFD, 3},
      {"\xC3z", 0, Status::malformed, 0xFFFD, 1},
      // Well-formed so far, then the text ends.
      {"\xC3", 0, Status::truncated, 0xFFFD, 1},
      {"\xE2\x82", 0, Status::truncated, 0xFFFD, 2},
      {"ab\xF0\x9F\x8E", 2, Status::truncated, 0xFFFD, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " at " + std::to_string(c.index));
    const Sequence sequence = decode(c.text, c.index);
    EXPECT_EQ(sequence.status, c.status);
    EXPECT_EQ(sequence.code_point, c.code_point);
    EXPECT_EQ(sequence.length, c.length);
  }
}

TEST(Utf8Append, EncodesEveryLengthAndDecodesBack) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F3AE, "\xF0\x9F\x8E\xAE"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes);
    const Sequence back = decode(out, 1);
    EXPECT_EQ(back.status, Status::valid);
    EXPECT_EQ(back.code_point, c.code_point);
    EXPECT_EQ(back.length, c.bytes.size());
  }
}

}  // namespace
}  // namespace quellmar::platform::utf8
