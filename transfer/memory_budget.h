#ifndef ZARN_TRANSFER_MEMORY_BUDGET_H_
#define ZARN_TRANSFER_MEMORY_BUDGET_H_

#include <cstdint>
#include <memory>
#include <mutex>

namespace zarn {

// The memory that one engine's transfers may hold at once, in bytes as estimated from
// their documents (manifest_memory.h). Every bound of a document is its own, while the
// updater always runs two transfers and reads four documents: only a bound over the whole
// engine keeps the process within its memory whatever the servers send. Safe to use from
// any thread; it must outlive every share.
class MemoryBudget {
 public:
  class Share;

  explicit MemoryBudget(std::uint64_t bytes) : left_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // A share of `bytes`, or an empty pointer (nothing taken) when fewer are left.
  std::unique_ptr<Share> Take(std::uint64_t bytes);

  std::uint64_t Left() const;

 private:
  friend class Share;

  mutable std::mutex mutex_;
  std::uint64_t left_;
};

// Bytes taken from a budget, given back on destruction. What keeps the memory holds it as
// a member, so that the share goes with the memory.
class MemoryBudget::Share {
 public:
  Share(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share();

  // Makes the share `bytes`, giving back what it no longer needs or taking what it needs
  // more; false (unchanged) when the budget has not that much more left.
  bool Resize(std::uint64_t bytes);

  std::uint64_t Bytes() const;

 private:
  MemoryBudget* const budget_;
  std::uint64_t bytes_;  // guarded by the budget's mutex
};

}  // namespace zarn

#endif  // ZARN_TRANSFER_MEMORY_BUDGET_H_
