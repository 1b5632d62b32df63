// Runs the real minisign program to make test keys and signatures.
#include "minisign_tool.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "scratch.hpp"

namespace quellmar::test {
namespace {

// Runs the minisign command-line program to make a key pair in a temporary folder and to sign
// files with it. The constructor creates the folder and both key files, signing reads the secret
// key from there and returns the signature's text, and the destructor removes the folder, so paths
// into it hold only while the object lives. The Base64 and file helpers turn such files into
// strings and back. A tool or file that fails aborts the test program.
[[noreturn]] void fail(const std::string& what) {
  abort_support("minisign tool", what);
}

// Single quotes for the shell; test paths and comments hold none.
std::string shell_quoted(std::string_view text) {
  // A single quote inside would end the quoted argument early, so such text aborts instead of
  // being escaped.
  if (text.find('\'') != std::string_view::npos) fail("quote in a shell argument");
  std::string quoted = "'";
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Three bytes form 24 bits, written as four 6-bit digits: "Man" is 0x4D616E, digits 19, 22, 5
  // and 46, hence "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two leftover bytes are filled up with zero bits and "=": "M" gives "TQ==", "Ma" gives
  // "TWE=".
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_whole_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path);
}

// -W leaves the key without a password, as run_quietly gives the program no input to answer a
// prompt.
MinisignKeyPair::MinisignKeyPair() : folder_(make_temporary_folder("quellmar-minisign-")) {
  run_quietly("minisign -G -W -p " + shell_quoted(folder_ + "/key.pub") + " -s " +
              shell_quoted(folder_ + "/key.sec"));
}

MinisignKeyPair::~MinisignKeyPair() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string MinisignKeyPair::public_key_text() const {
  return read_whole_file(public_key_path());
}

std::string MinisignKeyPair::sign(const std::string& file, bool legacy,
                                  std::string_view trusted_comment) const {
  // Each call reuses this file name, so the text is read back before the next signature replaces
  // it.
  const std::string signature = folder_ + "/last.minisig";
  run_quietly("minisign -S" + std::string(legacy ? " -l" : "") + " -s " +
              shell_quoted(folder_ + "/key.sec") + " -m " + shell_quoted(file) + " -x " +
              shell_quoted(signature) + " -t " + shell_quoted(trusted_comment));
  return read_whole_file(signature);
}

TemporaryFolder::TemporaryFolder() : path_(make_temporary_folder("quellmar-test-")) {}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quellmar::test
