#include "transfer/memory_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace zarn {
namespace {

TEST(MemoryBudgetTest, SharesAreRefusedPastWhatIsLeftAndGivenBack) {
  MemoryBudget budget(10);
  std::unique_ptr<MemoryBudget::Share> six = budget.Take(6);
  ASSERT_TRUE(six);
  EXPECT_EQ(budget.Left(), 4u);
  EXPECT_FALSE(budget.Take(5));  // a refused share takes nothing
  EXPECT_EQ(budget.Left(), 4u);
  std::unique_ptr<MemoryBudget::Share> four = budget.Take(4);
  ASSERT_TRUE(four);
  EXPECT_EQ(budget.Left(), 0u);
  EXPECT_TRUE(budget.Take(0));
  six.reset();
  EXPECT_EQ(budget.Left(), 6u);
  EXPECT_TRUE(budget.Take(6));  // given back at once when that share goes
  four.reset();
  EXPECT_EQ(budget.Left(), 10u);
}

// A share grows only into what is left, shrinks at once, and gives back what it is last.
TEST(MemoryBudgetTest, ASharePassesFromOneSizeToAnotherWithinWhatIsLeft) {
  MemoryBudget budget(10);
  std::unique_ptr<MemoryBudget::Share> share = budget.Take(4);
  std::unique_ptr<MemoryBudget::Share> other = budget.Take(3);
  EXPECT_FALSE(share->Resize(8));
  EXPECT_EQ(share->Bytes(), 4u);
  EXPECT_EQ(budget.Left(), 3u);
  EXPECT_TRUE(share->Resize(7));
  EXPECT_EQ(budget.Left(), 0u);
  EXPECT_TRUE(share->Resize(1));
  EXPECT_EQ(budget.Left(), 6u);
  share.reset();
  other.reset();
  EXPECT_EQ(budget.Left(), 10u);
}

TEST(MemoryBudgetTest, SharesTakenAndDroppedOnManyThreadsAllComeBack) {
  MemoryBudget budget(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&budget] {
      for (int i = 0; i < 1000; ++i) {
        std::unique_ptr<MemoryBudget::Share> share = budget.Take(8);
        EXPECT_TRUE(share);  // eight threads of eight each always fit
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(budget.Left(), 64u);
}

}  // namespace
}  // namespace zarn
