// The UTF-8 check, the lossy decoder and white-space trimming.
#include "release/text.hpp"

#include <gtest/gtest.h>

namespace quellmar::release {
namespace {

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

TEST(WhiteSpace, TheUnicodePropertyHoldsForExactlyItsCodePoints) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : white)
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  const char32_t not_white[] = {0x00, 0x08,   0x0E,   0x1F,   0x21,   0x84,   0x9F,
                                0xA1, 0x180E, 0x200B, 0x2027, 0x202A, 0x2060, 0xFEFF};
  for (const char32_t c : not_white)
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(WhiteSpace, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
      {"\xE2\x80\xA8x\xC2\x85", "x"},      // line separator, next line
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero width space is not white space
      {"x\xE2\x80", "x\xE2\x80"},          // a cut-off sequence stops the trim
      {" \x80 ", "\x80"},                  // an invalid byte is kept
      {"\xE2\x80\x80\x80", "\x80"},        // en quad, then a stray continuation byte
      {"\x80\xE2\x80\x80", "\x80"},
  };
  for (const auto& [input, trimmed] : cases) {
    EXPECT_EQ(trim_white_space(input), trimmed) << testing::PrintToString(input);
  }
}

}  // namespace
}  // namespace quellmar::release
