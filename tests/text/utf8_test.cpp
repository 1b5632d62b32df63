// The UTF-8 decoder and encoder: each sequence valid, malformed (with the
// span Unicode's replacement rule needs) or cut off at the end; and over them
// the strict check and the lossy decoding.
#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace quellmar::text {
namespace {

using utf8::append;
using utf8::decode;
using utf8::Sequence;
using utf8::Status;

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

struct Utf8Case {
  std::string bytes;
  std::string error;  // empty: valid
  std::string lossy;
};

TEST(Utf8, ChecksAndDecodesLikeTheRustStandardLibrary) {
  const std::string fffd = "\xEF\xBF\xBD";
  const Utf8Case cases[] = {
      {"", "", ""},
      {"abc", "", "abc"},
      {"n\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x98\x80", "", "n\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xF4\x8F\xBF\xBF", "",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xF4\x8F\xBF\xBF"},
      // A lone continuation byte, an impossible lead, an overlong lead.
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2", "ab" + fffd},
      {"\xFF"
       "a",
       "invalid utf-8 sequence of 1 bytes from index 0", fffd + "a"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0", fffd + fffd},
      {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0",
       fffd + fffd + fffd + fffd},
      // The second byte's range: overlong, surrogate, above U+10FFFF.
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0", fffd + fffd + fffd},
      {"x\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1", "x" + fffd + fffd + fffd},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0",
       fffd + fffd + fffd + fffd},
      // A sequence broken by a non-continuation byte counts what came before.
      {"\xE2\x82Z", "invalid utf-8 sequence of 2 bytes from index 0", fffd + "Z"},
      {"ok\xF0\x9F\x98Z", "invalid utf-8 sequence of 3 bytes from index 2", "ok" + fffd + "Z"},
      {"\xC3Z", "invalid utf-8 sequence of 1 bytes from index 0", fffd + "Z"},
      // Cut off at the end.
      {"abc\xE2\x82", "incomplete utf-8 byte sequence from index 3", "abc" + fffd},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0", fffd},
      {"\xE0", "incomplete utf-8 byte sequence from index 0", fffd},
      // The first fault decides, even when a cut-off sequence follows.
      {"\x80\xE2\x82", "invalid utf-8 sequence of 1 bytes from index 0", fffd + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto checked = check_utf8(c.bytes);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value());
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.error);
    }
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy);
  }
}

}  // namespace
}  // namespace quellmar::text
