// The bound on reloading a lost page: the third loss within a minute ends
// the program, losses further apart never do.
#include "shell/webview2/page_losses.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quellmar::shell::webview2 {
namespace {

using namespace std::chrono_literals;

TEST(PageLosses, TheThirdLossWithinAMinuteEndsAndLossesFurtherApartNever) {
  struct Case {
    const char* what;
    // When each loss came, after the first.
    std::vector<std::chrono::milliseconds> at;
    // Whether the page may be loaded again after each.
    std::vector<bool> reload;
  };
  const Case cases[] = {
      {"a renderer dying at every load", {0ms, 1s, 2s}, {true, true, false}},
      {"three at the same moment", {0ms, 0ms, 0ms}, {true, true, false}},
      {"the third just inside the minute", {0ms, 30s, 59999ms}, {true, true, false}},
      {"the third a minute after the first", {0ms, 30s, 60s}, {true, true, true}},
      {"crashes a minute apart, for ever",
       {0ms, 60s, 120s, 180s, 240s},
       {true, true, true, true, true}},
      {"a burst long after two old ones",
       {0ms, 1s, 10min, 10min + 1s, 10min + 2s},
       {true, true, true, true, false}},
      {"the window slides: the oldest of three counts",
       {0ms, 50s, 70s, 100s},
       {true, true, true, false}},
  };
  const auto start = PageLosses::Clock::time_point{} + 1h;
  for (const auto& c : cases) {
    PageLosses losses;
    std::vector<bool> reload;
    for (const auto at : c.at) reload.push_back(losses.may_reload_after(start + at));
    EXPECT_EQ(reload, c.reload) << c.what;
  }
}

}  // namespace
}  // namespace quellmar::shell::webview2
