// The Unicode White_Space property and trimming by it.
#include "text/white_space.hpp"

#include <gtest/gtest.h>

namespace quellmar::text {
namespace {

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
}  // namespace quellmar::text
