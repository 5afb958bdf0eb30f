// The engine's one memory budget over all its transfers, through the program's composition
// root: packages created together, as the updater creates its two transfers, that it cannot
// hold together.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "e2e/bound_documents.h"
#include "e2e/test_engine.h"
#include "testing/allocation/heap_in_use.h"
#include "testing/http_test_server.h"
#include "testing/loopback_port.h"
#include "testing/sanitizers.h"
#include "transfer/manifest/manifest_memory.h"
#include "transfer/manifest/standard_package_manifest.h"
#include "transfer/manifest/xml_manifest_tree.h"
#include "transfer/transfer.h"

namespace zarn {
namespace {

std::string NodeListOf(const RefusingPort& node) {
  return "<ArrayOfNodeInfo><NodeInfo><NodeId>n</NodeId><Host>127.0.0.1:" +
         std::to_string(node.Port()) + "</Host></NodeInfo></ArrayOfNodeInfo>";
}

bool IsInitialisedOrStopped(const TransferStatus& status) {
  return status.state == TransferState::Initialized || TestEngine::HasStopped(status);
}

std::string PackageOf32000Files(const std::string& packageId, const std::string& partnerId) {
  return PackageOfShortPathFiles(packageId, partnerId, 32000, kMaxPackageChunks);
}

// An ordinary downloader package: 200 files sharing `chunks` chunks.
template <std::uint64_t chunks>
std::string Downloader(const std::string& packageId, const std::string& partnerId) {
  return PackageOfShortPathFiles(packageId, partnerId, 200, chunks);
}

// Two of the largest packages, created together, cannot both be held: one fits the budget
// with room to read small documents beside it, and the second is refused for memory as an
// out-of-memory error, whichever is read first. Two packages of 32 000 files that share the
// most chunks each held over 1 GiB downloading. A skin at every bound leaves room beside it
// for a downloader of 10 000 chunks but not of 20 000.
TEST(EngineMemoryTest, PackagesThatTheBudgetCannotHoldTogetherAreRefusedForMemory) {
#if defined(ZARN_ADDRESS_SANITIZER) || defined(ZARN_THREAD_SANITIZER)
  GTEST_SKIP() << "packages at the bounds take minutes in the sanitizers' builds";
#endif
  using Make = std::string (*)(const std::string& packageId, const std::string& partnerId);
  const struct {
    const char* name;
    Make package;
    Make skin;
    int refused;
  } cases[] = {
      {"two packages at every bound", PackageAtEveryBound, PackageAtEveryBound, 1},
      {"two packages of 32 000 files of the most chunks", PackageOf32000Files, PackageOf32000Files,
       1},
      {"a downloader of 20 000 chunks beside a skin at every bound", Downloader<20000>,
       PackageAtEveryBound, 1},
      {"a downloader of 10 000 chunks beside a skin at every bound", Downloader<10000>,
       PackageAtEveryBound, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RefusingPort node;
    HttpTestServer manifests;
    manifests.ServeFile("/manifests/PKG/1.xml", c.package("PKG", "P"));
    manifests.ServeFile("/manifests/SKN/1.xml", c.skin("SKN", "S"));
    manifests.ServeFile("/nodes/P.xml", NodeListOf(node));
    manifests.ServeFile("/nodes/S.xml", NodeListOf(node));
    const std::string work = "zarn-engine-memory-" + std::to_string(::getpid());
    {
      TestEngine engine(TestEngine::FastConfig(manifests.Host(), work));
      const std::shared_ptr<Transfer> transfers[] = {engine.Create("P", "PKG", "1"),
                                                     engine.Create("S", "SKN", "1")};
      int initialised = 0;
      int refused = 0;
      for (const auto& transfer : transfers) {
        ASSERT_TRUE(transfer);
        const TransferStatus status =
            TestEngine::WaitFor(*transfer, IsInitialisedOrStopped, std::chrono::minutes(3));
        initialised += status.state == TransferState::Initialized;
        refused += status.error == TransferError::OutOfMemory;
      }
      EXPECT_EQ(initialised, 2 - c.refused);
      EXPECT_EQ(refused, c.refused);
      for (const auto& transfer : transfers) transfer->Cancel(true);
    }
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / work);
  }
}

// What a transfer keeps once its work tree is built, with the transfer's workflow, the work
// log's observers and the allocator's headers, stays within the share its package keeps of
// the budget (a chunk's share, kHeldBytesPerChunk, is set by it).
TEST(EngineMemoryTest, ABuiltTransferOfManyChunksKeepsNoMoreThanItsShare) {
#if defined(ZARN_ADDRESS_SANITIZER) || defined(ZARN_THREAD_SANITIZER)
  GTEST_SKIP() << "the sanitizers' allocators count otherwise";
#endif
  const std::string document = PackageOfShortPathFiles("PKG", "P", 100, 100000);
  std::uint64_t held = 0;
  {
    boost::property_tree::ptree tree;
    ParseXmlManifest(document, tree);
    StandardPackageManifest package;
    package.Read(tree);
    held = HeldBytes(package);
  }
  const RefusingPort node;
  HttpTestServer manifests;
  manifests.ServeFile("/manifests/PKG/1.xml", document);
  manifests.ServeFile("/nodes/P.xml", NodeListOf(node));
  const std::string work = "zarn-engine-memory-" + std::to_string(::getpid());
  {
    TestEngine engine(TestEngine::FastConfig(manifests.Host(), work));
    const std::size_t before = HeapBytesInUse();
    const std::shared_ptr<Transfer> transfer = engine.Create("P", "PKG", "1");
    ASSERT_TRUE(transfer);
    const TransferStatus status =
        TestEngine::WaitFor(*transfer, IsInitialisedOrStopped, std::chrono::minutes(3));
    ASSERT_EQ(status.state, TransferState::Initialized) << DescribeStatus(status);
    const std::size_t kept = HeapBytesInUse() - before;
    EXPECT_LE(kept, held) << "kept " << kept / 100000 << " bytes a chunk";
    transfer->Cancel(true);
  }
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / work);
}

}  // namespace
}  // namespace zarn
