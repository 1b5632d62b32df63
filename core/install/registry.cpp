// The installed-launcher probe (see registry.hpp).
#include "install/registry.hpp"

#include "build_config.hpp"
#include "platform/process.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace quellmar::install {
namespace {

constexpr std::string_view string_type = "REG_SZ";

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> parse_reg_query_output(std::string_view output) {
  const std::string text = text::decode_utf8_lossy(output);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::size_t marker = line.find(string_type);
    if (marker == std::string_view::npos) continue;
    // White space first, then quotes: spaces inside the quotes stay.
    const std::string_view data =
        strip_quotes(text::trim_white_space(line.substr(marker + string_type.size())));
    if (data.empty()) return std::nullopt;
    return std::string(data);
  }
  return std::nullopt;
}

std::optional<std::string> read_uninstall_value(const std::string& name) {
  platform::ProcessSpec spec;
  spec.program = "reg";
  spec.arguments = {"query", std::string(build::uninstall_key), "/v", name};
  spec.creation_flags = platform::create_no_window;
  spec.capture_output = true;
  // Exit status and standard error say nothing we need: a missing value shows
  // as output without a REG_SZ line.
  auto result = platform::run_process(spec);
  if (!result) return std::nullopt;
  return parse_reg_query_output(result->standard_output);
}

}  // namespace quellmar::install
