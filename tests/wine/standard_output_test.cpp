// take_standard_output on Windows: a failure of the C runtime is reported
// with its own error, and leaves the standard handles as they were.
#include "platform/standard_output.hpp"

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

namespace quellmar::platform {
namespace {

TEST(TakeStandardOutput, ReportsTheRuntimesErrorAndChangesNothing) {
  // Without a descriptor 1 there is nothing to take; its handle is kept
  // aside so that the test's own output comes back afterwards.
  std::fflush(stdout);
  const int saved = ::_dup(1);
  ASSERT_GE(saved, 0);
  ::_close(1);
  const HANDLE output_before = ::GetStdHandle(STD_OUTPUT_HANDLE);
  auto taken = take_standard_output();
  const HANDLE output_after = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::_dup2(saved, 1);
  ::_close(saved);

  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(),
            std::string(std::strerror(EBADF)) + " (C runtime error " + std::to_string(EBADF) + ")");
  EXPECT_EQ(output_after, output_before);
}

}  // namespace
}  // namespace quellmar::platform
