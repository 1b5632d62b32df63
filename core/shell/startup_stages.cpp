// See startup_stages.hpp. The page's timeline counts from its own time
// origin, which the script adds, so the answer is already wall-clock time.
// The stages are named in the script alone; this side only reads them.
#include "shell/startup_stages.hpp"

#include "text/json_input.hpp"

namespace quellmar::shell {

namespace {

constexpr std::string_view script = R"JS((() => {
  const stages = [['page navigation started', 0]];
  const page = performance.getEntriesByType('navigation')[0];
  if (page !== undefined) {
    stages.push(['page document received', page.responseEnd]);
    stages.push(['page parsed', page.domInteractive]);
    stages.push(['page scripts ran', page.domContentLoadedEventStart]);
    stages.push(['page loaded', page.loadEventEnd]);
  }
  for (const paint of performance.getEntriesByType('paint')) stages.push(['page ' + paint.name, paint.startTime]);
  const passed = stages.filter(([, at], index) => index === 0 || at > 0);
  passed.sort((a, b) => a[1] - b[1]);
  return JSON.stringify(passed.map(([name, at]) => [name, performance.timeOrigin + at]));
})())JS";

}  // namespace

std::string_view page_stages_script() {
  return script;
}

std::expected<std::vector<PageStage>, std::string> parse_page_stages(std::string_view answer) {
  auto parsed = text::parse_outside_json(answer);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_array()) return std::unexpected("the page's stages are not a list");
  std::vector<PageStage> stages;
  for (const auto& entry : *parsed) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number() ||
        entry[1].get<double>() < 0) {
      return std::unexpected("not a stage: " + entry.dump());
    }
    // Whole microseconds: a double holds them exactly at today's epoch time,
    // nanoseconds it does not.
    const std::chrono::duration<double, std::milli> since_epoch(entry[1].get<double>());
    stages.push_back({.name = entry[0].get<std::string>(),
                      .at = std::chrono::system_clock::time_point(
                          std::chrono::round<std::chrono::microseconds>(since_epoch))});
  }
  return stages;
}

}  // namespace quellmar::shell
