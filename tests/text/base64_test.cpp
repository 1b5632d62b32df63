// Base64 decoding: results and the decoder's descriptions, including which
// description wins when an input has several faults.
#include "text/base64.hpp"

#include <gtest/gtest.h>

namespace quellmar::text {
namespace {

struct Case {
  std::string input;
  std::string decoded;
  std::string error;  // empty: decodes to `decoded`
};

void expect_cases(const std::vector<Case>& cases,
                  std::expected<std::string, std::string> (*decode)(std::string_view)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const auto result = decode(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, c.decoded);
    } else {
      ASSERT_FALSE(result.has_value()) << testing::PrintToString(*result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(Base64, DecodesCanonicalStandardBase64) {
  expect_cases({{"", "", ""},
                {"Zg==", "f", ""},
                {"Zm8=", "fo", ""},
                {"Zm9v", "foo", ""},
                {"Zm9vYg==", "foob", ""},
                {"Zm9vYmFy", "foobar", ""},
                {"+/+/", "\xFB\xFF\xBF", ""},
                {"AAAA", std::string(3, '\0'), ""}},
               decode_base64);
}

TEST(Base64, RejectsBadInputWithTheDecodersDescription) {
  expect_cases(
      {
          // Symbols outside the alphabet, by value and offset.
          {"Zm!v", "", "Invalid symbol 33, offset 2."},
          {"Zm9v!A==", "", "Invalid symbol 33, offset 4."},
          {" Zg==", "", "Invalid symbol 32, offset 0."},
          {"Zm9v-_==", "", "Invalid symbol 45, offset 4."},
          // A stray last byte at length 1 mod 4 is named before earlier faults.
          {"Zm9v\n", "", "Invalid symbol 10, offset 4."},
          {"!AAA\n", "", "Invalid symbol 10, offset 4."},
          {"!AAAA\n", "", "Invalid symbol 33, offset 0."},
          // Padding in the middle or too early is an invalid "=" symbol.
          {"=", "", "Invalid symbol 61, offset 0."},
          {"====", "", "Invalid symbol 61, offset 0."},
          {"Z===", "", "Invalid symbol 61, offset 1."},
          {"Zg==Zg==", "", "Invalid symbol 61, offset 2."},
          {"Zg===", "", "Invalid symbol 61, offset 2."},
          {"Zg=g", "", "Invalid symbol 61, offset 2."},
          {"Zm9vY===", "", "Invalid symbol 61, offset 5."},
          // One symbol left over.
          {"Z", "", "Invalid input length: 1"},
          {"Zm9vY", "", "Invalid input length: 5"},
          {"Zm9vYmFyZ", "", "Invalid input length: 9"},
          // Missing or excess padding.
          {"Zg", "", "Invalid padding"},
          {"Zg=", "", "Invalid padding"},
          {"Zm8", "", "Invalid padding"},
          {"Zm9vYg=", "", "Invalid padding"},
          {"Zm8==", "", "Invalid symbol 61, offset 3."},
          // Unused bits set in the last symbol.
          {"Zh==", "", "Invalid last symbol 104, offset 1."},
          {"Zm9=", "", "Invalid last symbol 57, offset 2."},
          {"Zm9vYh==", "", "Invalid last symbol 104, offset 5."},
          // Padding is judged before the unused bits.
          {"Zh", "", "Invalid padding"},
      },
      decode_base64);
}

TEST(Base64, DecodesTextAfterTrimmingWhiteSpaceAndChecksUtf8) {
  expect_cases(
      {
          {"  Zm9v\r\n", "foo", ""},
          {"\xC2\xA0Zm9v\xE3\x80\x80", "foo", ""},
          {"", "", ""},
          {"w6M=", "\xC3\xA3", ""},
          // White space inside is not skipped.
          {"Zm9v Zm9v", "", "Invalid symbol 32, offset 4."},
          {"/w==", "", "invalid utf-8 sequence of 1 bytes from index 0"},
          {"YeKC", "", "incomplete utf-8 byte sequence from index 1"},
      },
      decode_base64_text);
}

}  // namespace
}  // namespace quellmar::text
