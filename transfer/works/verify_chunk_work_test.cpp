// The steps of one chunk over a real file: map, prefetch, verify, release.

#include "transfer/works/verify_chunk_work.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/crc32.h"
#include "storage/memory_mapped_file_data.h"
#include "storage/posix_memory_map_view.h"
#include "storage/shared_file.h"
#include "transfer/manifest/node_list_manifest.h"
#include "transfer/testing/transfer_tree_fixture.h"
#include "transfer/transfer_error_data.h"
#include "transfer/transfer_status_data.h"
#include "transfer/works/checksum_status_data.h"
#include "transfer/works/create_chunk_map_work.h"
#include "transfer/works/mutex_prefetch_chunk_work.h"
#include "transfer/works/optimized_request_chunk_work.h"
#include "transfer/works/release_chunk_map_work.h"
#include "transfer/works/transfer_shared_file_data.h"
#include "transfer/works/transfer_shared_map_data.h"
#include "transfer/works/transfer_single_chunk_work.h"

namespace zarn {
namespace {

// Each test gets a work interface over a temporary folder whose node list holds one node, and a
// shared file f.bin that already holds the ten bytes of content_, so the chunk steps run against
// real file data.
class ChunkStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wi_ = rig_.Make(folder_.Path());
    wi_->Data().nodeList = tree_test::MakeNodeList({"127.0.0.1:1"});
    file_ = TransferSharedFileData::Create("f.bin", content_.size());
    std::shared_ptr<SharedFile> shared = rig_.Files().Create(
        folder_.Path(), "f.bin", SharedFileOpenMode::OpenAlways, 0, content_.size() - 1);
    shared->Write(content_.data(), content_.size());
    file_->sharedFile = shared;
  }

  // Bounds are inclusive: Chunk(4, 7, ...) covers "4567", four bytes, and Chunk(8, 9, ...) covers
  // "89".
  std::shared_ptr<TransferSharedMapData> Chunk(uint64_t lower, uint64_t upper, uint32_t crc) {
    return TransferSharedMapData::Create(file_, lower, upper, crc, wi_->GetProgressUpdater());
  }

  // Returns the error's text and also checks that it is an Internal error; a status carrying other
  // data yields a marker string, so the comparison fails with a readable value.
  std::string ErrorMessage(const WorkStatus& status) {
    const auto data = std::dynamic_pointer_cast<TransferErrorData>(status.data);
    if (!data) return "(not a TransferErrorData)";
    EXPECT_EQ(data->ToTransferError(), TransferError::Internal);
    return data->ToString();
  }

  const std::string content_ = "0123456789";
  tree_test::TempFolder folder_;
  tree_test::LocalRig rig_;
  std::shared_ptr<tree_test::TestTransferWorkInterface> wi_;
  std::shared_ptr<TransferSharedFileData> file_;
};

// The range's bytes already match the expected checksum, so verifying counts them as completed and
// verified while downloadedBytes stays 0; releasing the map then drops the chunk's view.
TEST_F(ChunkStepsTest, ChunkAlreadyOnDiskCountsAsCompletedAndVerified) {
  const auto chunk = Chunk(4, 7, Crc32("4567", 4));
  EXPECT_EQ(CreateChunkMapWork::Create(wi_, chunk)->Run().result, WorkResult::Success);
  EXPECT_EQ(MutexPrefetchChunkWork::Create(wi_, chunk)->Run().result, WorkResult::Success);
  EXPECT_EQ(VerifyChunkWork::Create(wi_, chunk)->Run().result, WorkResult::Success);
  const TransferStatus status = wi_->Snapshot();
  EXPECT_EQ(status.completedBytes, 4u);
  EXPECT_EQ(status.verifiedBytes, 4u);
  EXPECT_EQ(status.downloadedBytes, 0u);
  EXPECT_EQ(ReleaseChunkMapWork::Create(wi_, chunk)->Run().result, WorkResult::Success);
  EXPECT_EQ(chunk->view, nullptr);
}

// A chunk longer than the window a view goes through at a time is verified as a whole: its
// checksum is the whole range's, not its last window's.
TEST_F(ChunkStepsTest, AChunkLongerThanAWindowIsVerifiedWhole) {
  const uint64_t window = PosixMemoryMapView::kWindowBytes;
  std::string big(window + window / 2, '\0');
  // Each byte is taken from its index, so the data is not uniform and the whole range's checksum
  // can be told from its last window's.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4093);
  const auto file = TransferSharedFileData::Create("big.bin", big.size());
  file->sharedFile = rig_.Files().Create(folder_.Path(), "big.bin", SharedFileOpenMode::OpenAlways,
                                         0, big.size() - 1);
  file->sharedFile->Write(big.data(), static_cast<uint32_t>(big.size()));
  const uint32_t whole = Crc32(big.data(), big.size());
  // The last window starts at offset window and holds the remaining window / 2 bytes.
  const uint32_t last_window = Crc32(big.data() + window, big.size() - window);
  // The whole checksum must verify; the last-window one must fail and report the whole range's
  // checksum, which shows verify does not keep only its last window's result.
  for (const uint32_t expected : {whole, last_window}) {
    const auto chunk =
        TransferSharedMapData::Create(file, 0, big.size() - 1, expected, wi_->GetProgressUpdater());
    ASSERT_EQ(CreateChunkMapWork::Create(wi_, chunk)->Run().result, WorkResult::Success);
    ASSERT_EQ(MutexPrefetchChunkWork::Create(wi_, chunk)->Run().result, WorkResult::Success);
    const WorkStatus status = VerifyChunkWork::Create(wi_, chunk)->Run();
    if (expected == whole) {
      EXPECT_EQ(status.result, WorkResult::Success);
    } else {
      const auto payload = std::dynamic_pointer_cast<ChecksumStatusData>(status.data);
      ASSERT_NE(payload, nullptr);
      EXPECT_EQ(payload->actualChecksum, whole);
    }
  }
}

// Two bytes of progress are counted in both the chunk and the updater before verifying, so a
// failed verify can be seen taking them back to 0, moving the serving node into mismatchedNodes
// and clearing servedBy. No prefetch runs; the computed checksum is that of the file's "89".
TEST_F(ChunkStepsTest, MismatchFailsWithTheComputedChecksum) {
  // 0x1234 is only an expected value that differs from Crc32("89", 2), so the verify must fail.
  const auto chunk = Chunk(8, 9, 0x1234);
  CreateChunkMapWork::Create(wi_, chunk)->Run();
  chunk->fileProgressBytes = 2;
  wi_->GetProgressUpdater()->AddCompleted(2);
  const auto node = wi_->Data().nodeList->GetNodes().front();
  chunk->servedBy = node;  // the node whose body is in the view
  const WorkStatus status = VerifyChunkWork::Create(wi_, chunk)->Run();
  EXPECT_EQ(chunk->mismatchedNodes, std::vector<std::shared_ptr<NodeManifest>>{node});
  EXPECT_EQ(chunk->servedBy, nullptr);
  EXPECT_EQ(status.result, WorkResult::Failure);
  const auto payload = std::dynamic_pointer_cast<ChecksumStatusData>(status.data);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->actualChecksum, Crc32("89", 2));
  EXPECT_EQ(chunk->fileProgressBytes, 0u);
  EXPECT_EQ(wi_->Snapshot().completedBytes, 0u);
  EXPECT_EQ(wi_->Snapshot().verifiedBytes, 0u);
}

// The first three works run before any map exists and each names itself in the "no shared map"
// message; only afterwards is the shared file dropped, so CreateChunkMapWork is the one reporting
// "no shared file".
TEST_F(ChunkStepsTest, MissingFileOrViewEndsWithInternalError) {
  const auto chunk = Chunk(0, 3, 0);
  EXPECT_EQ(ErrorMessage(MutexPrefetchChunkWork::Create(wi_, chunk)->Run()),
            "error|9|MutexPrefetchChunkWork::ExecuteTask has no shared map");
  EXPECT_EQ(ErrorMessage(VerifyChunkWork::Create(wi_, chunk)->Run()),
            "error|9|VerifyChunkWork::ExecuteTask has no shared map");
  EXPECT_EQ(ErrorMessage(OptimizedRequestChunkWork::Create(wi_, nullptr, chunk, 4)->Run()),
            "error|9|OptimizedRequestChunkWork::ExecuteTask has no shared map");
  file_->sharedFile.reset();
  EXPECT_EQ(ErrorMessage(CreateChunkMapWork::Create(wi_, chunk)->Run()),
            "error|9|CreateChunkMapWork::ExecuteTask has no shared file");
}

// Bytes 8..15 reach six bytes past the ten-byte file: the map step returns Error, not Failure,
// with a TransferStatusData that maps to Internal.
TEST_F(ChunkStepsTest, MapBeyondTheFileIsAFileError) {
  const auto chunk = Chunk(8, 15, 0);  // the file has 10 bytes
  const WorkStatus status = CreateChunkMapWork::Create(wi_, chunk)->Run();
  const auto payload = std::dynamic_pointer_cast<TransferStatusData>(status.data);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(status.result, WorkResult::Error);
  EXPECT_EQ(payload->ToTransferError(), TransferError::Internal);  // out of bounds
}

// Reset clears the chunk's own progress and view but leaves the 3 bytes already added to the
// updater, so undoing counted progress is not part of Reset.
TEST_F(ChunkStepsTest, ChunkResetForgetsItsBytesWithoutTouchingTheCounters) {
  const auto work = TransferSingleChunkWork::Create(wi_, nullptr, file_, 0, 3, 0);
  const auto& chunk = work->GetMapData();
  // The view is mapped by hand, without CreateChunkMapWork, only to give Reset something to drop.
  chunk->view = file_->sharedFile->Map(0, 3);
  chunk->fileProgressBytes = 3;
  wi_->GetProgressUpdater()->AddCompleted(3);
  work->Reset();
  EXPECT_EQ(chunk->fileProgressBytes, 0u);
  EXPECT_EQ(chunk->view, nullptr);
  EXPECT_EQ(wi_->Snapshot().completedBytes, 3u);
  work->ReleaseMap();  // releasing an empty view changes nothing
  EXPECT_EQ(chunk->view, nullptr);
}

}  // namespace
}  // namespace zarn
