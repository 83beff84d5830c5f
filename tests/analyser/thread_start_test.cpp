#include "thread_start.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace cliques {
namespace {

// Whatever it starts away from, a thread runs its body, and by then it may use every processor
// the process may: left on the ones it started on, a worker would never run on the first
// walk's processor once that is free.
TEST(Thread, RunsItsBodyAndMayUseEveryProcessor) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const std::vector<int> every = [&] {  // the processors it may use
    std::vector<int> processors;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
      if (CPU_ISSET(processor, &all)) processors.push_back(processor);
    }
    return processors;
  }();
  const std::vector<int> none;
  const std::vector<int> here{CurrentProcessor()};
  const std::vector<int> strange{-1, CPU_SETSIZE, CPU_SETSIZE + 7};
  for (const std::vector<int>* away : {&none, &here, &every, &strange}) {
    bool ran = false;
    bool widened = false;
    Thread thread;
    ASSERT_TRUE(thread.Start(
        [&] {
          cpu_set_t mine;
          CPU_ZERO(&mine);
          widened = ::sched_getaffinity(0, sizeof mine, &mine) == 0 && CPU_EQUAL(&mine, &all);
          ran = true;
        },
        *away));
    EXPECT_TRUE(thread.Joinable());
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    EXPECT_TRUE(ran) << away->size();
    EXPECT_TRUE(widened) << away->size();
  }
}

// A thread moved from is joined by its new owner, once.
TEST(Thread, MovesWithItsOwner) {
  int runs = 0;
  Thread first;
  ASSERT_TRUE(first.Start([&] { ++runs; }, {}));
  Thread second = std::move(first);
  EXPECT_FALSE(first.Joinable());
  EXPECT_TRUE(second.Joinable());
  second.Join();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace cliques
