/*
 * Checks one chunk of a memory-mapped file against the checksum stored in its shared map data.
 * ExecuteTask computes a CRC-32 over the view. A match commits the map's progress; a mismatch
 * withdraws it, moves the serving node into the mismatched list and fails with the actual
 * checksum. Exceptions raised along the way become statuses through FileExceptionStatus.
 */
#include "transfer/works/verify_chunk_work.h"

#include <boost/property_tree/ptree.hpp>

#include "storage/crc32.h"
#include "storage/memory_mapped_file_data.h"
#include "transfer/manifest/node_manifest.h"
#include "transfer/works/checksum_status_data.h"
#include "transfer/works/transfer_shared_map_data.h"
#include "work/work_status.h"

namespace zarn {
namespace {

// Runs under the view's fault guard: owns nothing with a destructor.
uint32_t ChunkCrc32(uint32_t carried, const uint8_t* data, uint32_t length) {
  return Crc32(data, length, carried);
}

}  // namespace

std::shared_ptr<VerifyChunkWork> VerifyChunkWork::Create(
    std::shared_ptr<TransferWorkInterface> workInterface,
    std::shared_ptr<TransferSharedMapData> map) {
  // The Token parameter makes Create the only way to build an instance.
  return std::make_shared<VerifyChunkWork>(Token(), std::move(workInterface), std::move(map));
}

VerifyChunkWork::VerifyChunkWork(Token, std::shared_ptr<TransferWorkInterface> workInterface,
                                 std::shared_ptr<TransferSharedMapData> map)
    : TransferWork(std::move(workInterface)), map_(std::move(map)) {
  // No transfer observer here: only the log manager, when present, is registered.
  RegisterCompleteObservers(*this, nullptr);
}

void VerifyChunkWork::Describe(boost::property_tree::ptree& tree) const {
  DescribeTransferWork(tree, "VerifyChunkWork", false, ParamsAccess::kInPlace);
  map_->Describe(tree);
}

uint32_t VerifyChunkWork::CheckChecksum() const { return map_->view->Apply(&ChunkCrc32); }

void VerifyChunkWork::CommitProgress() { map_->CommitProgress(); }

WorkStatus VerifyChunkWork::ExecuteTask() {
  try {
    // A missing view is reported as an internal error rather than as a file error.
    if (!map_->view) {
      return MissingPreconditionStatus("VerifyChunkWork::ExecuteTask has no shared map");
    }
    const uint32_t actual = CheckChecksum();
    if (actual == map_->expectedChecksum) {
      CommitProgress();
      return WorkStatus(WorkResult::Success);
    }
    map_->WithdrawProgress();
    // Reset after recording so that a later mismatch cannot add the same node twice.
    if (map_->servedBy) {
      map_->mismatchedNodes.push_back(map_->servedBy);
      map_->servedBy.reset();
    }
    return WorkStatus(WorkResult::Failure, ChecksumStatusData::Create(actual));
  } catch (...) {
    // Covers exceptions from the view's Apply as well as from the progress updates.
    return FileExceptionStatus();
  }
}

}  // namespace zarn
