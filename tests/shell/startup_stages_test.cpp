// Reading the page's start-up stages from the answer of its timing script.
#include "shell/startup_stages.hpp"

#include <gtest/gtest.h>

namespace quellmar::shell {
namespace {

using std::chrono::microseconds;
using std::chrono::system_clock;

// Times are milliseconds since the epoch and keep their fraction down to the microsecond:
// 1797379114478.25 ms becomes 1797379114478250 µs.
TEST(StartupStages, AnAnswerGivesEachStageOnTheWallClockInItsOrder) {
  const auto stages = parse_page_stages(
      R"([["page navigation started", 1797379114478.25], ["page parsed", 1797379114500]])");
  ASSERT_TRUE(stages) << stages.error();
  ASSERT_EQ(stages->size(), 2u);
  EXPECT_EQ((*stages)[0].name, "page navigation started");
  EXPECT_EQ((*stages)[0].at, system_clock::time_point(microseconds(1797379114478250)));
  EXPECT_EQ((*stages)[1].name, "page parsed");
  EXPECT_EQ((*stages)[1].at, system_clock::time_point(microseconds(1797379114500000)));

  // An empty list is a valid answer with no stages, distinct from a refused one.
  const auto none = parse_page_stages("[]");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST(StartupStages, AnAnswerOfAnyOtherShapeIsRefused) {
  // Each stage must be exactly a string and a number inside an outer list. The last row is a bare
  // pair without that list, and -1 has the right type but is refused as a time.
  for (const char* answer : {
           "",
           "undefined",
           R"({"page parsed": 1})",
           R"([["page parsed"]])",
           R"([["page parsed", 1, 2]])",
           R"([[1, 1797379114500]])",
           R"([["page parsed", "1797379114500"]])",
           R"([["page parsed", -1]])",
           R"(["page parsed", 1797379114500])",
       }) {
    EXPECT_FALSE(parse_page_stages(answer)) << answer;
  }
}

}  // namespace
}  // namespace quellmar::shell
