/*
 * Keeps a mutex-guarded chunk count: Take subtracts and returns a Share, whose destructor calls
 * GiveBack to restore it.
 */
#include "transfer/chunk_budget.h"

namespace zarn {

std::unique_ptr<ChunkBudget::Share> ChunkBudget::Take(uint64_t chunks) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refused asks leave left_ unchanged.
  if (chunks > left_) return nullptr;
  left_ -= chunks;
  return std::make_unique<Share>(this, chunks);
}

uint64_t ChunkBudget::Left() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return left_;
}

void ChunkBudget::GiveBack(uint64_t chunks) {
  std::lock_guard<std::mutex> lock(mutex_);
  left_ += chunks;
}

}  // namespace zarn
