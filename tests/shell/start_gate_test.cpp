// The start gate: only the page's own first call shows the window, once;
// and the start's bound as a failed start tells it.
#include "shell/start_gate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/messages.hpp"
#include "shell/page_address.hpp"

namespace quellmar::shell {
namespace {

TEST(StartGate, OpensOnceAtTheFirstCallFromThePageItself) {
  const std::string page = std::string(page_origin) + "/index.html";
  StartGate gate;
  EXPECT_FALSE(gate.page_called("https://elsewhere.example/index.html"));
  EXPECT_FALSE(gate.page_called("about:blank"));
  EXPECT_FALSE(gate.open());
  EXPECT_TRUE(gate.page_called(page));
  EXPECT_TRUE(gate.open());
  EXPECT_FALSE(gate.page_called(page));
  EXPECT_TRUE(gate.open());
}

TEST(StartGate, ASilentPageFailsWithItsOwnReasonNamingTheBound) {
  const std::string reason = silent_page_reason();
  EXPECT_TRUE(reason.starts_with(messages::page_silent)) << reason;
  EXPECT_TRUE(reason.ends_with(std::to_string(start_bound.count()) + " s")) << reason;
}

}  // namespace
}  // namespace quellmar::shell
