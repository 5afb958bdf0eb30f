#ifndef ZARN_TRANSFER_MEMORY_BUDGET_H_
#define ZARN_TRANSFER_MEMORY_BUDGET_H_

#include <cstdint>
#include <memory>
#include <mutex>

namespace zarn {

// The memory that one engine's transfers may hold at once, in bytes as estimated from
// their manifests (manifest_memory.h). Every bound of a document is its own, and a
// transfer at all of them holds some 750 MiB of records and work tree, while the updater
// always runs two transfers and reads four documents: only a bound over the whole engine
// keeps the process within its memory whatever the servers send. Safe to use from any
// thread; it must outlive every share.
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
  void GiveBack(std::uint64_t bytes);

  mutable std::mutex mutex_;
  std::uint64_t left_;
};

// Bytes taken from a budget, given back on destruction.
class MemoryBudget::Share {
 public:
  Share(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share() { budget_->GiveBack(bytes_); }

 private:
  MemoryBudget* const budget_;
  const std::uint64_t bytes_;
};

}  // namespace zarn

#endif  // ZARN_TRANSFER_MEMORY_BUDGET_H_
