#include "transfer/memory_budget.h"

namespace zarn {

std::unique_ptr<MemoryBudget::Share> MemoryBudget::Take(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > left_) return nullptr;
  left_ -= bytes;
  return std::make_unique<Share>(this, bytes);
}

std::uint64_t MemoryBudget::Left() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return left_;
}

void MemoryBudget::GiveBack(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  left_ += bytes;
}

}  // namespace zarn
