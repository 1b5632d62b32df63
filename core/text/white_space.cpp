// Trimming over the one UTF-8 decoder, so that what counts as a well-formed
// white-space sequence here is what the check and the lossy decoder accept.
#include "text/white_space.hpp"

#include <cstddef>

#include "text/utf8.hpp"

namespace quellmar::text {
namespace {

using utf8::Status;

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto sequence = utf8::decode(text, begin);
    if (sequence.status != Status::valid || !is_white_space(sequence.code_point)) break;
    begin += sequence.length;
  }
  // From the back: the last sequence starts at most three continuation bytes
  // before the end, and must end exactly there.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           utf8::is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const auto sequence = utf8::decode(text.substr(0, end), start);
    if (sequence.status != Status::valid || start + sequence.length != end ||
        !is_white_space(sequence.code_point)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quellmar::text
