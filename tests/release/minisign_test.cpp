// minisign parsing and verification against files the real minisign program
// wrote, and against damaged copies of them.
#include "release/minisign.hpp"

#include <gtest/gtest.h>

#include "release/messages.hpp"
#include "support/minisign_tool.hpp"
#include "text/base64.hpp"

namespace quellmar::release {
namespace {

using test::base64_encode;

// Replaces line `index` (0-based) of a "\n"-separated text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  // Splits and joins again with a line break after each line, so the result ends in one even if
  // the input did not. A final line break in the input does not produce an extra empty line.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further line break, end is npos, and the oversized count makes substr take the
    // rest of the text.
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  // at() throws when the text has too few lines, so a wrong index cannot pass unnoticed.
  lines.at(index) = line;
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  return joined;
}

class MinisignFiles : public testing::Test {
 protected:
  // The signing helper takes a path, so the message has to be on disk as well as in memory, where
  // minisign_verify reads it.
  void SetUp() override {
    message_path = folder.file("setup.exe");
    test::write_whole_file(message_path, message);
  }
  test::TemporaryFolder folder;
  test::MinisignKeyPair keys;
  std::string message = "MZ pretend setup program \x01\x02\x03";
  std::string message_path;
};

TEST_F(MinisignFiles, SignaturesOfBothAlgorithmsVerifyAndBindTheirMessage) {
  const auto key = parse_minisign_public_key(keys.public_key_text());
  ASSERT_TRUE(key.has_value()) << key.error();
  // Runs both signature forms: legacy signs the message itself, prehashed signs a hash of it. The
  // parser has to tell them apart by the algorithm bytes, which the prehashed flag reports.
  for (const bool legacy : {true, false}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const auto signature = parse_minisign_signature(keys.sign(message_path, legacy));
    ASSERT_TRUE(signature.has_value()) << signature.error();
    EXPECT_EQ(signature->prehashed, !legacy);
    // The parser strips the "trusted comment: " label but keeps the tab, and the file appears by
    // name without its folder.
    EXPECT_EQ(signature->trusted_comment, "timestamp:0\tfile:setup.exe");
    EXPECT_TRUE(minisign_verify(*key, *signature, message));
    EXPECT_FALSE(minisign_verify(*key, *signature, message + "x"));
    EXPECT_FALSE(minisign_verify(*key, *signature, ""));
  }
}

TEST_F(MinisignFiles, WindowsLineEndingsAndAMissingFinalLineBreakAreAccepted) {
  std::string key_text = keys.public_key_text();
  std::string signature_text = keys.sign(message_path);
  auto crlf = [](std::string text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const auto key = parse_minisign_public_key(crlf(key_text));
  const auto signature = parse_minisign_signature(crlf(signature_text));
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(signature.has_value());
  EXPECT_TRUE(minisign_verify(*key, *signature, message));

  while (signature_text.back() == '\n') signature_text.pop_back();
  // With the trailing line breaks removed, the global signature on the last line ends where the
  // text ends.
  const auto unterminated = parse_minisign_signature(signature_text);
  ASSERT_TRUE(unterminated.has_value());
  EXPECT_TRUE(minisign_verify(*key, *unterminated, message));
}

TEST_F(MinisignFiles, ForeignKeysAndEditedCommentsDoNotVerify) {
  const test::MinisignKeyPair other;
  const auto key = parse_minisign_public_key(keys.public_key_text());
  const auto other_key = parse_minisign_public_key(other.public_key_text());
  const std::string signature_text = keys.sign(message_path);
  const auto signature = parse_minisign_signature(signature_text);
  ASSERT_TRUE(key && other_key && signature);
  EXPECT_FALSE(minisign_verify(*other_key, *signature, message));

  // The same key ID with another key still fails on the signature itself.
  auto impostor = *other_key;
  impostor.key_id = key->key_id;
  EXPECT_FALSE(minisign_verify(impostor, *signature, message));

  const auto edited =
      parse_minisign_signature(with_line(signature_text, 2, "trusted comment: timestamp:1"));
  ASSERT_TRUE(edited.has_value());
  EXPECT_FALSE(minisign_verify(*key, *edited, message));
}

TEST_F(MinisignFiles, MalformedPublicKeysAreRejected) {
  const std::string text = keys.public_key_text();
  // 42 bytes encode to exactly 56 base64 characters without padding: 2 for the algorithm, 8 for
  // the key ID and 32 for the key.
  const std::string key_line = text.substr(text.find('\n') + 1, 56);
  const std::string raw = text::decode_base64(key_line).value();
  ASSERT_EQ(raw.size(), 42u);
  const std::string invalid(messages::minisign_invalid_encoding);
  const std::string unsupported(messages::minisign_unsupported_algorithm);
  // Lengths of 41 and 43 bytes and a line of 57 characters are encoding errors. The last two cases
  // keep the length at 42 and change only the first two bytes, so they get past that check and
  // reach the algorithm message. "ED" is a valid mark on a signature but not on a key.
  const std::pair<std::string, std::string> cases[] = {
      {"", invalid},
      {"untrusted comment: only a comment\n", invalid},
      {with_line(text, 1, ""), invalid},
      {with_line(text, 1, key_line + "A"), invalid},
      {with_line(text, 1, base64_encode(raw.substr(0, 41))), invalid},
      {with_line(text, 1, base64_encode(raw + "x")), invalid},
      {with_line(text, 1, base64_encode("ED" + raw.substr(2))), unsupported},
      {with_line(text, 1, base64_encode("Xy" + raw.substr(2))), unsupported},
  };
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(input);
    const auto key = parse_minisign_public_key(input);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), error);
  }
  // Blanks around the key line are tolerated, in contrast to the extra "A" above.
  EXPECT_TRUE(parse_minisign_public_key(with_line(text, 1, "  " + key_line + " ")).has_value());
}

TEST_F(MinisignFiles, MalformedSignaturesAreRejected) {
  const std::string text = keys.sign(message_path);
  const std::string invalid(messages::minisign_invalid_encoding);
  const std::string unsupported(messages::minisign_unsupported_algorithm);
  // 2 and 72 bytes make the full 74 of a signature line, so the algorithm is the only thing left
  // to reject.
  const std::string algorithm_xx = base64_encode("Xx" + std::string(72, '\x01'));
  // In the second case, rfind starts before the final line break and finds the one ahead of the
  // last line, which leaves three lines. The 73 and 63 byte values are each one byte short. The
  // comment label must match exactly, including its lower case and the blank between the words.
  const std::pair<std::string, std::string> cases[] = {
      {"", invalid},
      {text.substr(0, text.rfind('\n', text.size() - 2) + 1), invalid},  // no global signature
      {with_line(text, 1, base64_encode(std::string(73, 'E'))), invalid},
      {with_line(text, 3, base64_encode(std::string(63, '\0'))), invalid},
      {with_line(text, 3, "not base64"), invalid},
      {with_line(text, 2, "trusted_comment: x"), invalid},
      {with_line(text, 2, "Trusted comment: x"), invalid},
      {with_line(text, 1, algorithm_xx), unsupported},
  };
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(input);
    const auto signature = parse_minisign_signature(input);
    ASSERT_FALSE(signature.has_value());
    EXPECT_EQ(signature.error(), error);
  }
}

}  // namespace
}  // namespace quellmar::release
