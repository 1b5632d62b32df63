// UTF-8 <-> UTF-16 conversion: valid text both ways, and the replacement of
// what cannot be represented.
#include "text/utf16.hpp"

#include <gtest/gtest.h>

namespace quellmar::text {
namespace {

TEST(Utf16, ValidTextConvertsBothWaysWithSurrogatePairsPastTheFirstPlane) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"C:\\Jogos\\Quellmar", L"C:\\Jogos\\Quellmar"},
      {"Instalação", L"Instala\x00E7\x00E3o"},
      {"日本語", L"\x65E5\x672C\x8A9E"},
      {"\xEF\xBF\xBF", L"\xFFFF"},            // the last code point of one unit
      {"\xF0\x90\x80\x80", L"\xD800\xDC00"},  // the first one of a pair
      {"\xF0\x9F\x8E\xAE jogo", L"\xD83C\xDFAE jogo"},
      {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},  // the last code point of all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_wide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(to_utf8(c.wide), c.utf8) << c.utf8;
  }
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"a\xD800z", "a\xEF\xBF\xBDz"},
      {L"a\xDC00", "a\xEF\xBF\xBD"},
      {L"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {L"C:\\Jogos\\\xD83D", "C:\\Jogos\\\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(c.wide), c.utf8);
}

TEST(Utf16, InvalidUtf8BecomesOneReplacementPerBadSequence) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"a\xFFz", L"a\xFFFDz"},
      {"\xC3", L"\xFFFD"},                                // cut short at the end
      {"\xE2\x82z", L"\xFFFDz"},                          // cut short before an ASCII byte
      {"\xC0\xAF", L"\xFFFD\xFFFD"},                      // overlong
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
      {"Jogos \xE9", L"Jogos \xFFFD"},                    // Latin-1, not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(to_wide(c.utf8), c.wide);
}

}  // namespace
}  // namespace quellmar::text
