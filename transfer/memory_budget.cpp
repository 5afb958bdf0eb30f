/*
 * Keeps one count of bytes left: Take debits it, and a Share credits its bytes back when destroyed
 * or shifts them in Resize, each under the budget's mutex.
 */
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

MemoryBudget::Share::~Share() {
  std::lock_guard<std::mutex> lock(budget_->mutex_);
  budget_->left_ += bytes_;
}

bool MemoryBudget::Share::Resize(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(budget_->mutex_);
  if (bytes > bytes_ && bytes - bytes_ > budget_->left_) return false;
  // Adding before subtracting keeps the unsigned sum from wrapping; e.g. left 0, a share of 7
  // resized to 1 leaves 6.
  budget_->left_ = budget_->left_ + bytes_ - bytes;
  bytes_ = bytes;
  return true;
}

std::uint64_t MemoryBudget::Share::Bytes() const {
  std::lock_guard<std::mutex> lock(budget_->mutex_);
  return bytes_;
}

}  // namespace zarn
