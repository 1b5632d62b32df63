// Work handed to the event-loop thread: one wake-up for all that waits, the
// order kept, events of one kind coalesced only while consecutive and
// waiting, a failed wake-up tried again, nothing queued once closed.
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

TEST(WorkQueue, OnlyConsecutiveWaitingEventsOfOneKindAreCoalesced) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> pushed;  // work, kind
    Strings taken;
  };
  const Case cases[] = {
      {{{"p1", "progress"}, {"p2", "progress"}, {"p3", "progress"}}, {"p3"}},
      // An answer between two reports keeps both, in order.
      {{{"p1", "progress"}, {"answer", ""}, {"p2", "progress"}}, {"p1", "answer", "p2"}},
      {{{"p1", "progress"}, {"other", "other"}, {"p2", "progress"}}, {"p1", "other", "p2"}},
      // Answers have no kind and are never merged.
      {{{"a1", ""}, {"a2", ""}}, {"a1", "a2"}},
  };
  for (const auto& c : cases) {
    FakeLoop loop;
    for (const auto& [work, kind] : c.pushed) loop.queue.push(work, kind);
    EXPECT_EQ(loop.queue.take(), c.taken);
  }
}

TEST(WorkQueue, AnEventTakenIsNotReplacedByTheNextOne) {
  FakeLoop loop;
  loop.queue.push("p1", "progress");
  EXPECT_EQ(loop.queue.take(), Strings{"p1"});
  loop.queue.push("p2", "progress");
  EXPECT_EQ(loop.queue.take(), Strings{"p2"});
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
