// The start's bound as a failed start tells it.
#include "shell/start_gate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/messages.hpp"

namespace quellmar::shell {
namespace {

TEST(StartGate, ASilentPageFailsWithItsOwnReasonNamingTheBound) {
  const std::string bound = std::to_string(start_bound.count()) + " s";
  EXPECT_TRUE(timed_out_detail().ends_with(bound)) << timed_out_detail();
  EXPECT_EQ(silent_page_reason(), std::string(messages::page_silent) + timed_out_detail());
}

}  // namespace
}  // namespace quellmar::shell
