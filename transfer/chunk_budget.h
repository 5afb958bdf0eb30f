#ifndef ZARN_TRANSFER_CHUNK_BUDGET_H_
#define ZARN_TRANSFER_CHUNK_BUDGET_H_

#include <cstdint>
#include <memory>
#include <mutex>

namespace zarn {

// The chunks that the work trees of one engine's transfers may hold at once. A tree costs
// some 3 KiB a chunk from the moment it is built, so the bound of one package alone would
// let two transfers pass 1 GiB together. A transfer takes a share for its package's chunks
// when it builds its file works; the share gives them back when it is destroyed with the
// tree, however the transfer ends. Safe to use from any thread; it must outlive every share.
class ChunkBudget {
 public:
  class Share;

  explicit ChunkBudget(uint64_t chunks) : left_(chunks) {}
  ChunkBudget(const ChunkBudget&) = delete;
  ChunkBudget& operator=(const ChunkBudget&) = delete;

  // A share of `chunks`, or an empty pointer (nothing taken) when fewer are left.
  std::unique_ptr<Share> Take(uint64_t chunks);

  uint64_t Left() const;

 private:
  void GiveBack(uint64_t chunks);

  mutable std::mutex mutex_;
  uint64_t left_;
};

// Chunks taken from a budget, given back on destruction.
class ChunkBudget::Share {
 public:
  Share(ChunkBudget* budget, uint64_t chunks) : budget_(budget), chunks_(chunks) {}
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share() { budget_->GiveBack(chunks_); }

 private:
  ChunkBudget* const budget_;
  const uint64_t chunks_;
};

}  // namespace zarn

#endif  // ZARN_TRANSFER_CHUNK_BUDGET_H_
