// The engine's one memory budget over all its transfers, through the program's composition
// root: two of the largest packages, created together as the updater creates its two
// transfers, cannot both be held.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "e2e/bound_documents.h"
#include "e2e/test_engine.h"
#include "testing/http_test_server.h"
#include "testing/loopback_port.h"
#include "testing/sanitizers.h"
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

// One such package fits the budget with room to read small documents beside it; the
// second is refused for memory as a manifest error, whichever is read first. Two packages
// of 32 000 files that share the most chunks each held over 1 GiB downloading.
TEST(EngineMemoryTest, OfTwoOfTheLargestPackagesCreatedTogetherExactlyOneIsRefused) {
#if defined(ZARN_ADDRESS_SANITIZER) || defined(ZARN_THREAD_SANITIZER)
  GTEST_SKIP() << "packages at the bounds take minutes in the sanitizers' builds";
#endif
  const struct {
    const char* name;
    std::string (*make)(const std::string& packageId, const std::string& partnerId);
  } cases[] = {
      {"two packages at every bound", PackageAtEveryBound},
      {"two packages of 32 000 files of the most chunks",
       [](const std::string& packageId, const std::string& partnerId) {
         return PackageOfShortPathFiles(packageId, partnerId, 32000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RefusingPort node;
    HttpTestServer manifests;
    manifests.ServeFile("/manifests/PKG/1.xml", c.make("PKG", "P"));
    manifests.ServeFile("/manifests/SKN/1.xml", c.make("SKN", "S"));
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
        refused += status.error == TransferError::Manifest;
      }
      EXPECT_EQ(initialised, 1);
      EXPECT_EQ(refused, 1);
      for (const auto& transfer : transfers) transfer->Cancel(true);
    }
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / work);
  }
}

}  // namespace
}  // namespace zarn
