// Windows path rules (see windows_paths.hpp). Pure text; no system calls.
#include "text/windows_paths.hpp"

namespace quellmar::text::windows {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string join_path(std::string_view left, std::string_view right) {
  std::string joined(left);
  if (!left.empty() && !is_separator(left.back())) joined += '\\';
  joined += right;
  return joined;
}

bool is_absolute_path(std::string_view path) {
  // A drive prefix counts only with a separator after it: "C:x" is relative to
  // the current folder of drive C, and "C:" names that folder itself.
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2])) {
    return true;
  }
  // "\\?\..." (verbatim), "\\.\..." (device) and "\\server\share" (UNC) carry
  // their root in the prefix. Windows reads "/" as "\" in these prefixes too.
  // A UNC prefix needs both a server and a share: "\\server" alone names no
  // folder.
  if (path.size() < 3 || !is_separator(path[0]) || !is_separator(path[1])) return false;
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3])) return true;
  const std::string_view rest = path.substr(2);
  const std::size_t server_end = rest.find_first_of("\\/");
  if (server_end == 0 || server_end == std::string_view::npos) return false;
  const std::string_view share = rest.substr(server_end + 1);
  return !share.empty() && !is_separator(share.front());
}

}  // namespace quellmar::text::windows
