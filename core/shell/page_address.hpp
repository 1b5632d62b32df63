// The address of the page inside the window: the program's own URI scheme,
// the origin made of it, and the page's URI. Every backend serves the page
// under this scheme and admits page calls only from this origin.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace quellmar::shell {

inline constexpr std::string_view page_scheme = "quellmar";
inline constexpr std::string_view page_host = "localhost";

namespace detail {

// "<scheme>://<host>", spelled out once at compile time.
inline constexpr auto page_origin_text = [] {
  constexpr std::string_view separator = "://";
  std::array<char, page_scheme.size() + separator.size() + page_host.size()> text{};
  auto out = std::ranges::copy(page_scheme, text.begin()).out;
  out = std::ranges::copy(separator, out).out;
  std::ranges::copy(page_host, out);
  return text;
}();

}  // namespace detail

inline constexpr std::string_view page_origin{detail::page_origin_text.data(),
                                              detail::page_origin_text.size()};

// The URI of the asset at `path` ("/index.html") under the page's origin.
inline std::string page_uri(std::string_view path) {
  return std::string(page_origin) + std::string(path);
}

}  // namespace quellmar::shell
