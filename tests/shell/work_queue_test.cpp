// Work handed to the event-loop thread: one wake-up for all that waits, the
// order kept and nothing merged or dropped however much waits, a failed
// wake-up tried again, nothing queued once closed.
#include "shell/work_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellmar::shell {
namespace {

using Strings = std::vector<std::string>;

// A loop that counts how often it was woken; `accept` says whether the
// wake-up gets through.
struct FakeLoop {
  int wakes = 0;
  bool accept = true;
  WorkQueue<std::string> queue{[this] {
    ++wakes;
    return accept;
  }};
};

TEST(WorkQueue, TheLoopIsWokenOnceForEverythingThatWaits) {
  FakeLoop loop;
  for (const char* work : {"a", "b", "c"}) loop.queue.push(work);
  EXPECT_EQ(loop.wakes, 1);
  EXPECT_EQ(loop.queue.take(), (Strings{"a", "b", "c"}));
  EXPECT_EQ(loop.queue.take(), Strings{});
  loop.queue.push("d");
  EXPECT_EQ(loop.wakes, 2);
  EXPECT_EQ(loop.queue.take(), Strings{"d"});
}

TEST(WorkQueue, EveryItemWaitsInOrderNoneMergedOrDroppedBeyondAWindowsMessageQueue) {
  FakeLoop loop;
  // More than a Windows thread's message queue holds, all while the loop
  // is busy: identical reports included, each stays an item of its own.
  Strings pushed;
  for (int i = 0; i < 12000; ++i) pushed.push_back(i % 3 == 0 ? "answer" : "progress");
  for (const auto& work : pushed) loop.queue.push(work);
  EXPECT_EQ(loop.wakes, 1);
  EXPECT_EQ(loop.queue.take(), pushed);
}

TEST(WorkQueue, AWakeUpThatFailedIsTriedAgainAndNothingIsLost) {
  FakeLoop loop;
  loop.accept = false;
  loop.queue.push("answer 1");
  loop.accept = true;
  loop.queue.push("answer 2");
  loop.queue.push("answer 3");
  EXPECT_EQ(loop.wakes, 2);
  EXPECT_EQ(loop.queue.take(), (Strings{"answer 1", "answer 2", "answer 3"}));
}

TEST(WorkQueue, NothingIsQueuedOnceClosed) {
  FakeLoop loop;
  loop.queue.push("a");
  loop.queue.close();
  loop.queue.push("b");
  EXPECT_EQ(loop.queue.take(), Strings{});
  EXPECT_EQ(loop.wakes, 1);
}

}  // namespace
}  // namespace quellmar::shell
