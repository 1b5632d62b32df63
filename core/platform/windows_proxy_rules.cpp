// Windows' proxy list and bypass list rules; see windows_proxy_rules.hpp.
#include "platform/windows_proxy_rules.hpp"

#include <vector>

namespace quellmar::platform::windows {
namespace {

// Picks the proxy for https out of a proxy list, decides whether a host is exempt from it, and
// cuts the host out of a url. Both lists go through split, whose pieces are views into the
// caller's text, and each entry is then judged in list order. Case is folded for ASCII letters
// only, so other bytes must match exactly. The functions share no state.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = lower(c);
  return result;
}

// The non-empty pieces of `text` between any of `separators`.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const auto end = text.find_first_of(separators);
    const std::string_view piece = text.substr(0, end);
    if (!piece.empty()) pieces.push_back(piece);
    // Without this stop, npos + 1 would wrap to zero, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

// `scheme` + "://" + `address`, unless the address names its own scheme.
std::string with_scheme(std::string_view scheme, std::string_view address) {
  if (address.find("://") != std::string_view::npos) return std::string(address);
  return std::string(scheme) + "://" + std::string(address);
}

// '*' matches any run of characters, both sides already lower case. The
// classic backtracking walk: on a mismatch, let the last star take one more
// character.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Text is read again from star_text, not from t. With "*.a" and "x.b.a" the walk fails at
      // "b" after matching the first dot, resumes at that "b" with the star holding "x.", and
      // matches at the second dot.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so whatever is left of the pattern after trailing stars cannot match:
  // "10.*" accepts "10." but not "10".
  return p == pattern.size();
}

}  // namespace

std::optional<std::string> proxy_for_https(std::string_view list) {
  std::optional<std::string> for_https, for_all, socks;
  for (const std::string_view entry : split(list, "; \t\r\n")) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!for_all) for_all = with_scheme("http", entry);
      continue;
    }
    const std::string scheme = lowered(entry.substr(0, equals));
    const std::string_view address = entry.substr(equals + 1);
    // A bare "https=" counts as no entry, so a later one or the fallbacks below can still serve.
    if (address.empty()) continue;
    // The proxy for https addresses is spoken to in plain HTTP (CONNECT).
    if (scheme == "https" && !for_https) for_https = with_scheme("http", address);
    if (scheme == "socks" && !socks) socks = with_scheme("socks4", address);
  }
  if (for_https) return for_https;
  if (for_all) return for_all;
  return socks;
}

bool bypasses_proxy(std::string_view bypass_list, std::string_view host) {
  const std::string name = lowered(host);
  // An empty name would match the pattern "*" and pass for local, so it is ruled out first.
  if (name.empty()) return false;
  for (const std::string_view entry : split(bypass_list, ";, \t\r\n")) {
    const std::string pattern = lowered(entry);
    if (pattern == "<local>") {
      // The colon test keeps IPv6 addresses such as "::1", which have no dot either, from passing
      // for local names.
      if (name.find('.') == std::string::npos && name.find(':') == std::string::npos) return true;
      continue;
    }
    if (wildcard_match(pattern, name)) return true;
  }
  return false;
}

std::string url_host(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // Must come before the cut at the first colon, since an IPv6 address has colons of its own:
  // "[::1]:80" gives "::1". A bracket that is never closed gives the empty text.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace quellmar::platform::windows
