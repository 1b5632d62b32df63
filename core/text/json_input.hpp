// Reading JSON that comes from outside the program: driver requests, page
// messages, the release manifest. The nesting is bounded: nlohmann::json
// parses without recursion, but copies and compares values recursively, so a
// value nested tens of thousands of levels deep would overflow the stack of
// whoever copied it after it parsed.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quellmar::text {

// Deeper than anything this program exchanges, far below what overflows.
inline constexpr int json_depth_limit = 64;

// The one JSON value of `text`, or the reader's description of why it is not
// one, or a description of the excess nesting.
inline std::expected<nlohmann::json, std::string> parse_outside_json(std::string_view text) {
  struct TooDeep {};
  try {
    return nlohmann::json::parse(text,
                                 [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                                   if (depth > json_depth_limit) throw TooDeep{};
                                   return true;
                                 });
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  } catch (const TooDeep&) {
    return std::unexpected("JSON nested deeper than " + std::to_string(json_depth_limit) +
                           " levels");
  }
}

}  // namespace quellmar::text
