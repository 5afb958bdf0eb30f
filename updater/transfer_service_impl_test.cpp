/*
 * Tests the service the updater builds, using local HTTP servers and a temporary folder. Unknown
 * ids must give a None status without an error. The engine's manifest records must take their
 * share from the memory budget and give it back when dropped. Closing the service while chunks are
 * still downloading must leave a stored transfer that a second service completes in place. Each
 * test points TMPDIR at its own test folder, and the stored transfer records land under that
 * folder.
 */
#include "updater/transfer_service_impl.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "http/environment_http_proxy_factory.h"
#include "storage/testing/test_folder.h"
#include "testing/http_test_server.h"
#include "testing/package/package_maker.h"
#include "transfer/manifest/manifest_memory.h"
#include "transfer/manifest/node_list_manifest.h"
#include "transfer/manifest/package_manifest.h"
#include "transfer/transfer_config.h"

namespace zarn {
namespace {

TEST(TransferServiceImplTest, UnknownIdsAreNoTransferWithoutAnError) {
  TestFolder folder;
  // TMPDIR is set before the service is built, so its working folders fall under the test folder.
  setenv("TMPDIR", folder.path().c_str(), 1);
  {
    TransferConfig config(1);
    config.manifestHost = "127.0.0.1:9";
    TransferServiceImpl service(config);
    // The id belongs to no transfer, so both calls must answer with the same carried id and state
    // None.
    for (const TransferStatus& status :
         {service.GetStatus("0123456789abcdef0123456789abcdef"),
          service.StartTransfer("0123456789abcdef0123456789abcdef", folder / "dest")}) {
      EXPECT_EQ(status.transferId, "0123456789abcdef0123456789abcdef");
      EXPECT_EQ(status.state, TransferState::None);
      EXPECT_EQ(status.error, TransferError::None);
    }
  }
  // TMPDIR is unset only after the inner scope has destroyed the service.
  unsetenv("TMPDIR");
}

// The program's engine reads its node lists and packages through its one memory budget:
// each record holds its share for as long as it lives.
TEST(TransferServiceImplTest, TheEnginesRecordsHoldSharesOfItsBudget) {
  TestFolder folder;
  setenv("TMPDIR", folder.path().c_str(), 1);
  {
    PackageDescription package;
    package.partnerId = "PARTNER";
    package.packageId = "PKG";
    package.versionId = "1.0";
    package.chunkSize = 1;
    package.files.push_back({"a.bin", std::string(1000, 'a')});
    // One local server answers both the package manifest and the node list. The node named in the
    // list is never contacted here.
    HttpTestServer manifests;
    manifests.ServeFile(CurrentPackageManifestPath("PKG"), MakePackageManifestXml(package));
    manifests.ServeFile(NodeListPath("PARTNER"), MakeNodeListXml({"node.example"}));
    TransferConfig config(1);
    config.manifestHost = manifests.Host();
    TransferServiceImpl service(config);
    const TransferBehavior& engine = service.Behavior();
    // This is the budget before anything is read; the checks below compare only differences
    // against it.
    const std::uint64_t all = service.MemoryLeft();

    std::shared_ptr<NodeListManifest> nodeList =
        engine.nodeListManifestFactory->GetNodeList("PARTNER");
    const std::uint64_t nodeListHeld = HeldBytes(*nodeList);
    // The node list record holds exactly its HeldBytes for as long as it is alive.
    EXPECT_EQ(service.MemoryLeft(), all - nodeListHeld);
    std::shared_ptr<PackageManifest> read =
        engine.packageManifestFactory->GetPackageManifest("PKG");
    // A second record's share adds to the first, so the two shares sum.
    EXPECT_EQ(service.MemoryLeft(), all - nodeListHeld - HeldBytes(*read));
    nodeList.reset();
    read.reset();
    // Dropping both records must give every byte back, so no share stays behind.
    EXPECT_EQ(service.MemoryLeft(), all);
  }
  unsetenv("TMPDIR");
}

// The program's engine over in-process servers: a node that sends each body at 64 KiB a
// second, so that chunks are still running when a test closes the service.
class TransferServiceRunTest : public ::testing::Test {
 protected:
  TransferServiceRunTest() {
    setenv("TMPDIR", folder_.path().c_str(), 1);
    // A fixed seed makes the file contents the same on every run.
    std::mt19937 random(3);
    package_.partnerId = "PARTNER";
    package_.packageId = "PKG";
    package_.versionId = "1.0";
    package_.chunkSize = 16 * 1024;
    package_.run = "run.exe";
    for (const char* path : {"run.exe", "data.pak"}) {
      // Each file is 12 × 16,384 + 100 = 196,708 bytes, which is 13 chunks with a last chunk of
      // 100 bytes. The two files give total_ = 393,416.
      std::string bytes(12 * package_.chunkSize + 100, '\0');
      for (char& byte : bytes) byte = static_cast<char>(random());
      package_.files.push_back({path, bytes});
      total_ += bytes.size();
    }
    manifests_.ServeFile(CurrentPackageManifestPath("PKG"), MakePackageManifestXml(package_));
    // The node list names the local node server, so every chunk comes from node_.
    manifests_.ServeFile(NodeListPath("PARTNER"), MakeNodeListXml({node_.Host()}));
    for (const PackageFileContent& file : package_.files) {
      HttpTestResponse slow;
      slow.body = file.bytes;
      // At 64 KiB a second, one whole body takes about 196,708 / 65,536 ≈ 3 s. That leaves a test
      // time to close the service mid-transfer.
      slow.bytesPerSecond = 64 * 1024;
      node_.Serve(PackageFilePath(package_, file.path), slow);
    }
    // The destination folder exists before any transfer is started into it.
    std::filesystem::create_directories(dest_);
  }
  ~TransferServiceRunTest() override { unsetenv("TMPDIR"); }

  std::unique_ptr<TransferServiceImpl> MakeService() {
    TransferConfig config(1);
    config.manifestHost = manifests_.Host();
    TransferServiceOverrides overrides;
    overrides.proxyFactory = std::make_unique<EnvironmentHttpProxyFactory>(
        0, 0, 0, 0, [](const std::string&) { return std::string(); });
    // Analytics go to a local server rather than the built-in hosts.
    overrides.eventsHost = analytics_.Host();
    overrides.transfersHost = analytics_.Host();
    return std::make_unique<TransferServiceImpl>(config, std::move(overrides));
  }

  // Polls the service (bounded) until `done` holds; the last status either way.
  static TransferStatus WaitFor(TransferServiceImpl& service, const std::string& id,
                                const std::function<bool(const TransferStatus&)>& done) {
    // Polling is bounded at 60 s so that a stuck transfer fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    TransferStatus status = service.GetStatus(id);
    // Polling also stops on the first error, returning that status at once rather than waiting for
    // the deadline.
    while (!done(status) && status.error == TransferError::None &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      status = service.GetStatus(id);
    }
    return status;
  }

  // Creates the transfer and starts it into dest_ once it is initialised.
  static std::string CreateAndStart(TransferServiceImpl& service, const std::string& dest) {
    const std::string id = service.CreateTransfer("PARTNER", "PKG", "?").transferId;
    const TransferStatus ready = WaitFor(
        service, id, [](const TransferStatus& s) { return s.state == TransferState::Initialized; });
    // On failure the error number is printed beside the state.
    EXPECT_EQ(ready.state, TransferState::Initialized) << ToNumber(ready.error);
    // Starting must report Transferring straight away, before any chunk has finished.
    EXPECT_EQ(service.StartTransfer(id, dest).state, TransferState::Transferring);
    return id;
  }

  TestFolder folder_;
  std::string dest_ = folder_ / "dest";
  PackageDescription package_;
  std::uint64_t total_ = 0;
  // The servers are declared after folder_, so they are destroyed before the folder is removed.
  HttpTestServer analytics_;
  HttpTestServer manifests_;
  HttpTestServer node_;
};

// Closing the service suspends the transfer and waits for its running chunks; nothing is
// lost: the stored identity stays, and the next service completes the files in place.
TEST_F(TransferServiceRunTest, ClosingWhileChunksRunSuspendsTheTransferForTheNextRun) {
  std::string id;
  {
    std::unique_ptr<TransferServiceImpl> service = MakeService();
    id = CreateAndStart(*service, dest_);
    const TransferStatus running =
        WaitFor(*service, id, [](const TransferStatus& s) { return s.verifiedBytes > 0; });
    ASSERT_GT(running.verifiedBytes, 0u);
    // Fewer than all 393,416 bytes verified means the close below interrupts a running transfer.
    ASSERT_LT(running.verifiedBytes, total_);
    // The service is destroyed here while slow chunks are still arriving.
    service.reset();  // chunks are on their way
  }
  // The stored record is looked for under the test folder, using the default transfersFolder and
  // the transfer's id.
  const std::string stored = folder_ / (TransferConfig().transfersFolder + "/" + id + ".json");
  EXPECT_TRUE(std::filesystem::exists(stored)) << stored;

  std::unique_ptr<TransferServiceImpl> service = MakeService();
  // A fresh service with the same servers and settings creates and starts the transfer again into
  // the same destination.
  const std::string again = CreateAndStart(*service, dest_);
  const TransferStatus end = WaitFor(
      *service, again, [](const TransferStatus& s) { return s.state == TransferState::Completed; });
  EXPECT_EQ(end.state, TransferState::Completed) << ToNumber(end.error);
  // Every byte must end up verified: 393,416 in total.
  EXPECT_EQ(end.verifiedBytes, total_);
  for (const PackageFileContent& file : package_.files) {
    // Each file's contents must match byte for byte what the node served.
    EXPECT_TRUE(folder_.ReadFile("dest/" + file.path) == file.bytes) << file.path;
  }
}

}  // namespace
}  // namespace zarn
