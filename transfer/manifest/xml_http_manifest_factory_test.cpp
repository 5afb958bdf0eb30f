/*
 * Tests the XML-over-HTTP package and node-list manifest factories against a local test server. It
 * checks how ids become escaped URLs and request paths, how each failure maps to one manifest
 * exception kind, and how a MemoryBudget is charged. The budget is charged while a document is
 * fetched and read, and for as long as the returned record lives. Each test builds its factories
 * over the fixture's request factory, whose proxy factory hands out empty proxies.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/curl_http_request_factory.h"
#include "http/empty_http_proxy.h"
#include "http/http_proxy_factory.h"
#include "http/round_robin_http_session_factory.h"
#include "testing/allocation/allocation_seam.h"
#include "testing/http_test_server.h"
#include "testing/loopback_port.h"
#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/manifest_memory.h"
#include "transfer/manifest/node_list_manifest.h"
#include "transfer/manifest/node_manifest.h"
#include "transfer/manifest/package_manifest.h"
#include "transfer/manifest/xml_http_node_list_manifest_factory.h"
#include "transfer/manifest/xml_http_package_manifest_factory.h"
#include "transfer/memory_budget.h"

namespace zarn {
namespace {

// Gives the fixture's request factory a new empty proxy on each Create call.
class DirectProxyFactory : public HttpProxyFactory {
 public:
  std::shared_ptr<HttpProxy> Create() override { return MakeEmptyHttpProxy(); }
};

// A well-formed package document with the given id and versionId and one 4-byte file in one 4-byte
// chunk. Tests serve it at paths for other ids and versions, so that only the identity check can
// refuse it.
std::string PackageXml(const std::string& id, const std::string& version) {
  return "<?xml version=\"1.0\"?>\n<package>\n  <id>" + id +
         "</id>\n  <name>N</name>\n  <partnerId>P</partnerId>\n  <versionId>" + version +
         "</versionId>\n  <files>\n    <file><path>a</path><chunksize>4</chunksize>"
         "<size>4</size><checksums>00000000</checksums></file>\n  </files>\n</package>\n";
}

// Stream is the one transient kind (the manifest works retry it as a network error); the
// others are final manifest errors.
enum class Outcome { Accepted, Locator, Stream, Parse };

// Maps what fetch does to one Outcome: returning is Accepted, and each of the three manifest
// exception kinds gets its own value. Any other exception propagates out and fails the test.
Outcome Classify(const std::function<void()>& fetch) {
  try {
    fetch();
    return Outcome::Accepted;
  } catch (const ManifestLocatorException&) {
    return Outcome::Locator;
  } catch (const ManifestStreamException&) {
    return Outcome::Stream;
  } catch (const ManifestParseException&) {
    return Outcome::Parse;
  }
}

// Members are built in declaration order, so proxies_ must stay above requests_, which is built
// from &proxies_. server_ is a fresh test server for each test.
class XmlHttpManifestFactoryTest : public ::testing::Test {
 protected:
  XmlHttpPackageManifestFactory PackageFactory(const std::string& host) {
    // A factory with no budget. 5 and 30 are the connectTimeout and timeout arguments, as the
    // constructor names them.
    return XmlHttpPackageManifestFactory(host, &requests_, 5, 30);
  }

  DirectProxyFactory proxies_;
  CurlHttpRequestFactory requests_{&proxies_};
  HttpTestServer server_;
};

TEST_F(XmlHttpManifestFactoryTest, BuildsUrlsWithLiteralIdentifiers) {
  XmlHttpPackageManifestFactory packages("manifests.example:8080", &requests_, 5, 30);
  XmlHttpNodeListManifestFactory nodes("manifests.example", &requests_, 5, 30);
  // An id with no '/' gets "/current" appended, and one with a '/' is used as name/version. Space,
  // '?', '#' and '%' are percent-escaped, so "%41" becomes "%2541" and an escape inside an id is
  // never decoded. ':', '+' and '/' stay literal.
  const std::pair<std::string, std::string> cases[] = {
      {"PKG", "http://manifests.example:8080/manifests/PKG/current.xml"},
      {"PKG/1.2", "http://manifests.example:8080/manifests/PKG/1.2.xml"},
      {"PKG/1.2/extra", "http://manifests.example:8080/manifests/PKG/1.2/extra.xml"},
      {"a b/v+1", "http://manifests.example:8080/manifests/a%20b/v+1.xml"},
      {"p?q#f/100%", "http://manifests.example:8080/manifests/p%3Fq%23f/100%25.xml"},
      {"c:d/%41", "http://manifests.example:8080/manifests/c:d/%2541.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(packages.GetUrl(c.first), c.second) << c.first;
  // Node-list URLs have no "/current" suffix and no port unless the host names one.
  EXPECT_EQ(nodes.GetUrl("PARTNER"), "http://manifests.example/nodes/PARTNER.xml");
  EXPECT_EQ(nodes.GetUrl("a?b"), "http://manifests.example/nodes/a%3Fb.xml");

  // A port above 65535 or one that is not a number makes GetUrl itself throw
  // ManifestLocatorException.
  XmlHttpPackageManifestFactory badPort("host:99999", &requests_, 5, 30);
  EXPECT_THROW(badPort.GetUrl("PKG"), ManifestLocatorException);
  XmlHttpNodeListManifestFactory badNodePort("host:0x", &requests_, 5, 30);
  EXPECT_THROW(badNodePort.GetUrl("P"), ManifestLocatorException);
}

TEST_F(XmlHttpManifestFactoryTest, FetchesPackagesAndChecksTheirIdentity) {
  // Every document served here says package PKG version 7, whatever path it sits at.
  server_.ServeFile("/manifests/PKG/current.xml", PackageXml("PKG", "7"));
  server_.ServeFile("/manifests/PKG/7.xml", PackageXml("PKG", "7"));
  server_.ServeFile("/manifests/PKG/8.xml", PackageXml("PKG", "7"));
  server_.ServeFile("/manifests/OTHER/current.xml", PackageXml("PKG", "7"));
  server_.ServeFile("/manifests/Pkg/current.xml", PackageXml("PKG", "7"));
  server_.ServeFile("/manifests/EMPTY/current.xml", "");
  server_.ServeFile("/manifests/BROKEN/current.xml", "<package><id>BROKEN</id>");
  server_.ServeFile("/manifests/INVALID/current.xml", "<package><id>INVALID</id></package>");
  // A 503 response, which the factory must treat as transient.
  HttpTestResponse unavailable;
  unavailable.status = 503;
  server_.Serve("/manifests/BUSY/current.xml", unavailable);
  auto factory = PackageFactory(server_.Host());

  const std::pair<std::string, Outcome> cases[] = {
      {"PKG", Outcome::Accepted},     // no version: any version is accepted
      {"PKG/7", Outcome::Accepted},   // the version asked for
      {"PKG/8", Outcome::Locator},    // another version than asked for
      {"OTHER", Outcome::Locator},    // another package
      {"Pkg", Outcome::Locator},      // ids compare exactly
      {"MISSING", Outcome::Locator},  // 404
      {"BUSY", Outcome::Stream},      // 503: transient
      {"EMPTY", Outcome::Parse},      // 200 with an empty body
      {"BROKEN", Outcome::Parse},     // malformed XML
      {"INVALID", Outcome::Parse},    // well-formed, not a valid package
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::shared_ptr<PackageManifest> package;
    // package is assigned only when the fetch returns, so it is read only for the Accepted cases.
    EXPECT_EQ(Classify([&] { package = factory.GetPackageManifest(c.first); }), c.second);
    if (c.second == Outcome::Accepted) {
      EXPECT_EQ(package->GetId(), "PKG");
      EXPECT_EQ(package->GetVersionId(), "7");
    }
  }
}

// One file of chunks bytes at a chunk size of 1, with 8 '0' of checksum text per chunk: chunks =
// 2000 gives 16000 checksum bytes. name fills the name element.
std::string PackageOfChunks(const std::string& name, std::size_t chunks) {
  return "<package><id>PKG</id><name>" + name +
         "</name><partnerId>P</partnerId><versionId>7</versionId><files><file><path>a</path>"
         "<chunksize>1</chunksize><size>" +
         std::to_string(chunks) + "</size><checksums>" + std::string(8 * chunks, '0') +
         "</checksums></file></files></package>";
}

// A one-node list whose NodeId is nodeId, so its held size grows with that id.
std::string NodeListXml(const std::string& nodeId) {
  return "<ArrayOfNodeInfo><NodeInfo><NodeId>" + nodeId +
         "</NodeId><Host>h</Host></NodeInfo></ArrayOfNodeInfo>";
}

// With the engine's budget, a package and a node list each keep what HeldBytes estimates,
// strings and all, for as long as the record lives; what fetching and reading took is
// given back once they are read.
TEST_F(XmlHttpManifestFactoryTest, RecordsKeepTheirShareOfTheEnginesBudgetWhileTheyLive) {
  const std::string longString(100000, 'n');
  server_.ServeFile("/manifests/PKG/current.xml", PackageOfChunks(longString, 1));
  server_.ServeFile("/nodes/P.xml", NodeListXml(longString));
  // 1 GiB, far more than either document needs, so nothing here is refused.
  const std::uint64_t all = std::uint64_t{1} << 30;
  MemoryBudget budget(all);
  XmlHttpPackageManifestFactory packages(server_.Host(), &requests_, 5, 30, &budget);
  XmlHttpNodeListManifestFactory nodes(server_.Host(), &requests_, 5, 30, &budget);

  std::shared_ptr<PackageManifest> package = packages.GetPackageManifest("PKG");
  const std::uint64_t packageHeld = HeldBytes(*package);
  EXPECT_GE(packageHeld, 2 * longString.size()) << "the package's name counts";
  // Only packageHeld is missing from the budget, so every share taken while fetching and reading
  // was returned.
  EXPECT_EQ(budget.Left(), all - packageHeld);
  std::shared_ptr<NodeListManifest> nodeList = nodes.GetNodeList("P");
  const std::uint64_t nodeListHeld = HeldBytes(*nodeList);
  EXPECT_GE(nodeListHeld, 2 * longString.size()) << "the node's id counts";
  EXPECT_EQ(budget.Left(), all - packageHeld - nodeListHeld);

  // Two holders of one record: dropping one gives nothing back, since the share is tied to the
  // record and not to a pointer.
  std::shared_ptr<PackageManifest> copy = package;
  package.reset();
  EXPECT_EQ(budget.Left(), all - packageHeld - nodeListHeld) << "held by its last holder";
  copy.reset();
  nodeList.reset();
  // The whole budget comes back only once every record is gone.
  EXPECT_EQ(budget.Left(), all);
}

// A document the budget has no room for is refused for memory, a parse error that says so:
// while its body arrives, before it is parsed, or once read when its record would not fit.
// Nothing is kept of it.
TEST_F(XmlHttpManifestFactoryTest, DocumentsTheBudgetHasNoRoomForAreRefusedForMemory) {
  const std::string xml = PackageOfChunks("N", 2000);
  server_.ServeFile("/manifests/PKG/current.xml", xml);
  const std::uint64_t reading = ReadingBytes(xml);
  // held is measured with an unbudgeted factory and then used as the size the same document holds
  // under a budget.
  const std::uint64_t held = HeldBytes(*PackageFactory(server_.Host()).GetPackageManifest("PKG"));
  const std::uint64_t fetching = 3 * xml.size();  // both buffers while the text grows
  // These asserts keep the three cases apart, so that each budget below fails at a different
  // stage.
  ASSERT_GT(reading, fetching);
  ASSERT_GT(held, fetching + reading);
  const struct {
    const char* when;
    std::uint64_t budget;
  } cases[] = {
      {"while the body arrives", xml.size() - 1},
      {"before it is parsed", fetching},
      {"once read", held - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    MemoryBudget budget(c.budget);
    XmlHttpPackageManifestFactory packages(server_.Host(), &requests_, 5, 30, &budget);
    try {
      packages.GetPackageManifest("PKG");
      ADD_FAILURE() << "accepted";
    } catch (const ManifestParseException& e) {
      // A memory refusal is a ManifestParseException subtype, and its message says "memory".
      EXPECT_NE(dynamic_cast<const ManifestMemoryException*>(&e), nullptr);
      EXPECT_NE(std::string(e.what()).find("memory"), std::string::npos) << e.what();
    }
    // Whatever stage refused the document, every share taken before the refusal is returned.
    EXPECT_EQ(budget.Left(), c.budget);
  }
  // A budget that covers all three stages is accepted, which shows the refusals above come from
  // the budget alone.
  MemoryBudget enough(held + fetching + reading);
  XmlHttpPackageManifestFactory packages(server_.Host(), &requests_, 5, 30, &enough);
  EXPECT_TRUE(packages.GetPackageManifest("PKG"));
}

// The text takes its share as it arrives: a body far larger than the budget is refused once
// it passes what is left, never held whole before the refusal.
TEST_F(XmlHttpManifestFactoryTest, ABodyLargerThanTheBudgetIsRefusedAsItArrives) {
  // (16 << 20) / 8 chunks make 16 MiB of checksum text, sixteen times the 1 MiB budget.
  server_.ServeFile("/manifests/PKG/current.xml", PackageOfChunks("N", (16u << 20) / 8));
  const std::uint64_t all = 1u << 20;
  MemoryBudget budget(all);
  XmlHttpPackageManifestFactory packages(server_.Host(), &requests_, 5, 30, &budget);
  std::size_t held = 0;
  {
    const ScopedAllocationPeak peak;
    EXPECT_THROW(packages.GetPackageManifest("PKG"), ManifestMemoryException);
    held = peak.Bytes();
  }
  // A peak under 4 MiB shows the body was refused long before its 16 MiB had all arrived.
  EXPECT_LT(held, 4u << 20) << "held before the refusal";
  EXPECT_EQ(budget.Left(), all);
}

TEST_F(XmlHttpManifestFactoryTest, FailuresCarryTheRequestMessage) {
  HttpTestResponse unavailable;
  unavailable.status = 503;
  server_.Serve("/manifests/BUSY/current.xml", unavailable);
  auto factory = PackageFactory(server_.Host());
  try {
    // Nothing is served at NOPE, so the 404 becomes a locator failure whose message keeps the
    // status.
    factory.GetPackageManifest("NOPE");
    FAIL();
  } catch (const ManifestLocatorException& e) {
    EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
  }
  try {
    factory.GetPackageManifest("BUSY");
    FAIL();
  } catch (const ManifestStreamException& e) {
    EXPECT_NE(std::string(e.what()).find("503"), std::string::npos) << e.what();
  }
  // A connection refused by a closed loopback port is a stream failure with a non-empty message.
  const RefusingPort closed;
  auto refused = PackageFactory("127.0.0.1:" + std::to_string(closed.Port()));
  try {
    refused.GetPackageManifest("PKG");
    FAIL();
  } catch (const ManifestStreamException& e) {
    EXPECT_STRNE(e.what(), "");
  }
}

TEST_F(XmlHttpManifestFactoryTest, RequestsTheRightPaths) {
  // Every path gets the default response, which each fetch below refuses, yet every request is
  // still recorded.
  server_.Handle("/", [](const HttpTestRequest&) { return HttpTestResponse(); });
  auto factory = PackageFactory(server_.Host());
  XmlHttpNodeListManifestFactory nodes(server_.Host(), &requests_, 5, 30);
  for (const char* id : {"p?q#r", "PKG/1.0", "100%/v"}) {
    // "p?q#r" has no '/', so it is fetched at /current. "100%/v" keeps its '/' literal and escapes
    // its '%'.
    EXPECT_THROW(factory.GetPackageManifest(id), ManifestException);
  }
  EXPECT_THROW(nodes.GetNodeList("PART NER"), ManifestException);
  const auto requests = server_.Requests();
  // One request per call, in call order.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].target, "/manifests/p%3Fq%23r/current.xml");
  EXPECT_EQ(requests[1].target, "/manifests/PKG/1.0.xml");
  EXPECT_EQ(requests[2].target, "/manifests/100%25/v.xml");
  EXPECT_EQ(requests[3].target, "/nodes/PART%20NER.xml");
  for (const auto& request : requests) EXPECT_EQ(request.method, "GET");
}

TEST_F(XmlHttpManifestFactoryTest, FetchesNodeListsWithAPooledSession) {
  server_.ServeFile("/nodes/PARTNER.xml",
                    "<ArrayOfNodeInfo xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                    "<NodeInfo><NodeId>n1</NodeId><Host>h1:81</Host></NodeInfo>"
                    "<NodeInfo><NodeId>n2</NodeId><Host>h2</Host></NodeInfo>"
                    "</ArrayOfNodeInfo>");
  server_.ServeFile("/nodes/EMPTY.xml", "<ArrayOfNodeInfo/>");
  XmlHttpNodeListManifestFactory factory(server_.Host(), &requests_, 5, 30);
  RoundRobinHttpSessionFactory sessions;
  // One session is passed to both fetches below so that they can share one server connection.
  const auto session = sessions.Create();

  const auto list = factory.GetNodeList("PARTNER", session);
  ASSERT_EQ(list->GetNodes().size(), 2u);
  EXPECT_EQ(list->GetNodes()[0]->GetHost(), "h1:81");
  EXPECT_EQ(list->GetNodes()[1]->GetNodeId(), "n2");
  EXPECT_EQ(factory.GetNodeList("PARTNER", session)->GetNodes().size(), 2u);
  EXPECT_EQ(server_.ConnectionCount(), 1);  // the pooled request kept its connection

  // A list with no nodes is refused as a parse failure; a missing document is a locator failure.
  EXPECT_EQ(Classify([&] { factory.GetNodeList("EMPTY"); }), Outcome::Parse);
  EXPECT_EQ(Classify([&] { factory.GetNodeList("MISSING"); }), Outcome::Locator);
}

}  // namespace
}  // namespace zarn
