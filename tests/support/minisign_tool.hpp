// Test keys and signatures made with the real `minisign` program, so the
// verifier is tested against the files the publisher's tool writes.
#pragma once

#include <string>
#include <string_view>

namespace quellmar::test {

// Standard Base64 with padding, for turning minisign files into the texts
// the installer carries.
std::string base64_encode(std::string_view bytes);

// Reads a whole file; aborts the test program when it cannot.
std::string read_whole_file(const std::string& path);
// Writes a whole file; aborts the test program when it cannot.
void write_whole_file(const std::string& path, std::string_view bytes);

// A key pair without password in a temporary folder removed with the object.
class MinisignKeyPair {
 public:
  MinisignKeyPair();
  ~MinisignKeyPair();
  MinisignKeyPair(const MinisignKeyPair&) = delete;
  MinisignKeyPair& operator=(const MinisignKeyPair&) = delete;

  // The text of the .pub file.
  std::string public_key_text() const;
  // Its Base64, as ReleaseConfig::public_key holds it.
  std::string public_key_base64() const { return base64_encode(public_key_text()); }
  std::string public_key_path() const { return folder_ + "/key.pub"; }

  // The text of the .minisig file `minisign -S` writes for `file`: prehashed
  // ("ED") by default, legacy ("Ed") when `legacy`.
  std::string sign(const std::string& file, bool legacy = false,
                   std::string_view trusted_comment = "timestamp:0\tfile:setup.exe") const;
  // Its Base64, as the manifest's `signature` holds it.
  std::string sign_base64(const std::string& file, bool legacy = false) const {
    return base64_encode(sign(file, legacy));
  }

 private:
  std::string folder_;
};

// A fresh temporary folder removed with the object.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace quellmar::test
