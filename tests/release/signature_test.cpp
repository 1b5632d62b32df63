// The setup program's signature check: every outcome, what is shown, and
// whether the file is still there afterwards.
#include "release/signature.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "support/minisign_tool.hpp"

namespace quellmar::release {
namespace {

using test::base64_encode;

// Exercises verify_setup_signature on real files, checking both the result and what has become of
// the file. SetUp writes the same content into a temporary folder before each test, and a
// MinisignKeyPair supplies the public key and signatures. A mismatch or a malformed key or
// signature must delete the file, so the loops over such cases write it again at each turn. A
// missing file, a folder and a FIFO give system errors instead.
class SetupSignature : public testing::Test {
 protected:
  void SetUp() override {
    path = folder.file("quellmar-setup-2.1.0.exe");
    test::write_whole_file(path, content);
  }
  bool file_exists() const { return std::filesystem::exists(path); }

  test::TemporaryFolder folder;
  test::MinisignKeyPair keys;
  std::string content = std::string(100'000, 'M') + "the setup program";
  std::string path;
};

TEST_F(SetupSignature, AFileSignedWithTheReleaseKeyPassesWithEitherAlgorithmAndStays) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const auto verified =
        verify_setup_signature(keys.public_key_base64(), path, keys.sign_base64(path, legacy));
    EXPECT_TRUE(verified.has_value()) << verified.error();
    EXPECT_TRUE(file_exists());
  }
}

TEST_F(SetupSignature, WhiteSpaceAroundTheSignatureIsIgnored) {
  const auto verified = verify_setup_signature(" \n" + keys.public_key_base64() + "\n", path,
                                               "\r\n  " + keys.sign_base64(path) + " \n");
  EXPECT_TRUE(verified.has_value()) << verified.error();
}

TEST_F(SetupSignature, AnyMismatchGivesOneMessageAndDeletesTheFile) {
  const test::MinisignKeyPair other;
  const std::string good = keys.sign(path);
  std::string edited_comment = good;
  // The search text is 18 bytes long, so adding 18 lands on the first character of the comment
  // itself. Its leading line break keeps it from matching inside the "untrusted comment: " line.
  const auto comment = edited_comment.find("\ntrusted comment: ") + 18;
  edited_comment[comment] = edited_comment[comment] == 'X' ? 'Y' : 'X';

  struct Case {
    const char* what;
    std::string signature;
    bool change_one_byte = false;
  };
  const Case cases[] = {
      {"one byte of the file changed", base64_encode(good), true},
      {"signed with another key", other.sign_base64(path), false},
      {"trusted comment edited", base64_encode(edited_comment), false},
      {"legacy signature, file changed", keys.sign_base64(path, true), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = content;
    // Flips the lowest bit, turning 'M' (0x4D) into 'L' (0x4C), so the length stays the same and
    // just the content differs.
    if (c.change_one_byte) bytes[5000] ^= 0x01;
    test::write_whole_file(path, bytes);
    const auto verified = verify_setup_signature(keys.public_key_base64(), path, c.signature);
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), "a assinatura do instalador baixado não confere");
    EXPECT_FALSE(file_exists());
  }
}

TEST_F(SetupSignature, BadSignatureOrKeyTextsGiveTheirDescriptionAndDeleteTheFile) {
  const std::string good_key = keys.public_key_base64();
  const std::string good_signature = keys.sign_base64(path);
  struct Case {
    const char* what;
    std::string key;
    std::string signature;
    std::string error;
  };
  // The numbers follow from the texts: in "untrusted comment" the space, symbol 32, sits at offset
  // 9, and "untrusted comment: " takes 19 bytes, which puts \xFF at index 19. "Zz" and 72 letters
  // make the 74 bytes of a real signature line, so the algorithm is what fails. In "Zh==", 'h'
  // (104) stands for 33, whose low four bits must be zero but are 0001.
  const Case cases[] = {
      {"signature text not in Base64", good_key, keys.sign(path), "Invalid symbol 32, offset 9."},
      {"empty signature", good_key, "", "Invalid encoding in minisign data"},
      {"signature not UTF-8", good_key, base64_encode("untrusted comment: \xFF\n"),
       "invalid utf-8 sequence of 1 bytes from index 19"},
      {"signature with an unknown algorithm", good_key,
       base64_encode("untrusted comment: x\n" + base64_encode("Zz" + std::string(72, 'a')) +
                     "\ntrusted comment: x\n" + base64_encode(std::string(64, 'b')) + "\n"),
       "This signature algorithm is not supported by this implementation"},
      {"key with bad padding", good_key.substr(0, 151), good_signature, "Invalid padding"},
      {"key and signature both bad: the key is reported", "Zh==", "",
       "Invalid last symbol 104, offset 1."},
      {"key that is not a minisign key", base64_encode("hello\n"), good_signature,
       "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case deleted the file; without this the next would get the missing-file error
    // instead of its own.
    test::write_whole_file(path, content);
    const auto verified = verify_setup_signature(c.key, path, c.signature);
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), c.error);
    EXPECT_FALSE(file_exists());
  }
}

TEST_F(SetupSignature, AMissingFileGivesTheSystemErrorAndNothingElse) {
  std::filesystem::remove(path);
  // Both texts are invalid too, so getting the system error shows that the file is tried before
  // the key or signature is decoded.
  const auto verified = verify_setup_signature("not even a key", path, "");
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error(), "No such file or directory (os error 2)");
}

TEST_F(SetupSignature, WhatIsNoRegularFileIsNotReadAndIsLeftInPlace) {
  // A FIFO would hold the read until someone writes into it.
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder", [&] { std::filesystem::create_directory(path); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the way for make(): first the file from SetUp, then the empty folder of the first
    // case, since mkfifo fails on an existing path.
    std::filesystem::remove(path);
    c.make();
    const auto verified = verify_setup_signature(keys.public_key_base64(), path, "");
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), "Permission denied (os error 13)");
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace quellmar::release
