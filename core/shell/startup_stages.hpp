// Test builds only: the page's own start-up stages for the start-up
// benchmark's breakdown, read from the page's performance timeline once it
// has loaded (when the document arrived, was parsed, its scripts ran, it
// first painted), on the same wall clock as the program's own stages. Pure;
// no GUI.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quellmar::shell {

struct PageStage {
  std::string name;
  std::chrono::system_clock::time_point at;
};

// A script for the loaded page that answers with the JSON text of its stages,
// [[name, milliseconds since the Unix epoch], …] in the order they passed;
// stages the page has not passed are left out.
std::string_view page_stages_script();

// The stages of the script's answer, or a description of what is wrong with
// it.
std::expected<std::vector<PageStage>, std::string> parse_page_stages(std::string_view answer);

}  // namespace quellmar::shell
