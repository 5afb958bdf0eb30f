#include "transfer/manifest/manifest_memory.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "testing/allocation/allocation_seam.h"
#include "testing/sanitizers.h"
#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/manifest_source.h"
#include "transfer/manifest/standard_node_list_manifest.h"
#include "transfer/manifest/standard_package_manifest.h"
#include "transfer/manifest/xml_manifest_tree.h"
#include "transfer/testing/transfer_tree_fixture.h"
#include "transfer/works/transfer_multiple_files_work.h"

namespace zarn {
namespace {

// Serves one XML text and parses it as the engine's sources do.
class XmlTextSource : public ManifestSource {
 public:
  explicit XmlTextSource(std::string text) : text_(std::move(text)) {}
  void Read(const std::string&, std::string& out) override { out = text_; }
  void Parse(std::string text, boost::property_tree::ptree& tree) override {
    ParseXmlManifest(std::move(text), tree);
  }

 private:
  std::string text_;
};

// Takes any tree.
class AnyRecord : public InputManifest {
 public:
  void Read(const boost::property_tree::ptree&) override {}
};

std::string Repeated(const std::string& head, const std::string& piece, std::size_t count,
                     const std::string& tail) {
  std::string xml = head;
  for (std::size_t i = 0; i < count; ++i) xml += piece;
  return xml + tail;
}

std::string FileOfChunks(const std::string& path, std::size_t chunks) {
  return "<file><path>" + path + "</path><chunksize>1</chunksize><size>" + std::to_string(chunks) +
         "</size><checksums>" + std::string(8 * chunks, '0') + "</checksums></file>";
}

std::string Package(const std::string& files, const std::string& name = "N") {
  return "<package><id>PKG</id><name>" + name +
         "</name><partnerId>P</partnerId><versionId>1</versionId><files>" + files +
         "</files></package>";
}

std::string Files(std::size_t count, const std::string& folder, std::size_t chunks) {
  std::string files;
  for (std::size_t i = 0; i < count; ++i) files += FileOfChunks(folder + std::to_string(i), chunks);
  return files;
}

std::string NodeList(std::size_t count, const std::string& nodeId) {
  std::string nodes;
  for (std::size_t i = 0; i < count; ++i) {
    nodes += "<NodeInfo><NodeId>" + nodeId + std::to_string(i) + "</NodeId><Host>node" +
             std::to_string(i) + ".cdn.example:8080</Host></NodeInfo>";
  }
  return "<ArrayOfNodeInfo>" + nodes + "</ArrayOfNodeInfo>";
}

// The most the test's thread held at once while the document was read into record, above
// what it held before (its text among it), whether the record took it or refused it.
std::size_t ReadingPeak(const std::string& xml, InputManifest& record) {
  XmlTextSource source(xml);
  const ScopedAllocationPeak peak;
  try {
    ReadManifest(source, "id", record);
  } catch (const ManifestParseException&) {
  }
  return peak.Bytes();
}

// Every shape of document, each of its cost the most: the allocation peak of reading it
// stays within ReadingBytes, refused or not, and what a package or node list keeps (its
// record, and for a package the work tree a transfer builds from it) within HeldBytes. A
// file path of one segment of megabytes, as an attribute, takes the most for its text,
// close to what kReadingBytesPerTextByte counts.
TEST(ManifestMemoryTest, TheEstimatesBoundWhatEveryShapeOfDocumentTakes) {
#if defined(ZARN_ADDRESS_SANITIZER) || defined(ZARN_THREAD_SANITIZER)
  GTEST_SKIP() << "the sanitizers' builds allocate otherwise";
#endif
  std::string dotted = "a";
  for (int i = 1; i < 63; ++i) dotted += ".b";
  enum Kind { kAny, kPackage, kRefusedPackage, kNodeList };
  const struct {
    const char* shape;
    Kind kind;
    std::string xml;
  } cases[] = {
      {"empty elements", kAny, Repeated("<r>", "<a/>", 100000, "</r>")},
      {"closed empty elements", kAny, Repeated("<r>", "<a></a>", 100000, "</r>")},
      {"elements between text", kAny, Repeated("<r>", "<a>x</a>y", 100000, "</r>")},
      {"comments", kAny, Repeated("<r>", "<!---->x", 100000, "</r>")},
      {"instructions", kAny, Repeated("<r>", "<?x?>y", 100000, "</r>")},
      {"an attribute each", kAny, Repeated("<r>", "<x a=''/>", 50000, "</r>")},
      {"two attributes each", kAny, Repeated("<r>", "<x a='' b=''/>", 50000, "</r>")},
      {"dotted attribute names", kAny, Repeated("<r>", "<a " + dotted + "=''/>", 2000, "</r>")},
      {"short text runs", kAny,
       Repeated("<r>", "<a>" + std::string(20, 'x') + "</a>", 50000, "</r>")},
      {"long text runs", kAny,
       Repeated("<r>", "<a>" + std::string(1000, 'x') + "</a>", 1000, "</r>")},
      {"attribute values", kAny,
       Repeated("<r>", "<a b='" + std::string(1000, 'x') + "'/>", 1000, "</r>")},
      {"CDATA", kAny, "<r><a><![CDATA[" + std::string(1 << 20, 'x') + "]]></a></r>"},
      {"a long name", kPackage, Package(FileOfChunks("a", 1), std::string(1 << 22, 'n'))},
      {"files of short paths", kPackage, Package(Files(20000, "f/", 1))},
      {"files of long paths", kPackage, Package(Files(20000, std::string(200, 'd') + "/", 1))},
      {"files of many chunks", kPackage, Package(Files(2000, "f/", 50))},
      {"one file of the most chunks", kPackage, Package(FileOfChunks("a", 100000))},
      // Held by the tree as the attribute and as the child it is hoisted to, read, copied
      // with '\' as '/', and copied again as its one segment before it is refused.
      {"a path attribute of one long segment", kRefusedPackage,
       Package("<file path='" + std::string(1 << 22, 'p') +
               "'><chunksize>1</chunksize><size>1</size><checksums>00000000</checksums></file>")},
      {"nodes of long ids", kNodeList, NodeList(1000, std::string(1000, 'n'))},
      {"the most nodes", kNodeList, NodeList(kMaxNodes, "node")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::uint64_t reading = ReadingBytes(c.xml);
    if (c.kind == kAny) {
      AnyRecord record;
      EXPECT_LE(ReadingPeak(c.xml, record), reading);
    } else if (c.kind == kRefusedPackage) {
      StandardPackageManifest refused;
      EXPECT_LE(ReadingPeak(c.xml, refused), reading);
      EXPECT_TRUE(refused.GetFiles().empty()) << "read";
    } else if (c.kind == kNodeList) {
      StandardNodeListManifest nodeList;
      EXPECT_LE(ReadingPeak(c.xml, nodeList), reading);
      boost::property_tree::ptree tree;
      ParseXmlManifest(c.xml, tree);
      StandardNodeListManifest kept;
      const ScopedAllocationPeak peak;
      kept.Read(tree);
      EXPECT_LE(peak.Bytes(), HeldBytes(kept));
    } else {
      StandardPackageManifest read;
      EXPECT_LE(ReadingPeak(c.xml, read), reading);
      boost::property_tree::ptree tree;
      ParseXmlManifest(c.xml, tree);
      tree_test::LocalRig rig;
      const auto transfer = rig.Make("");
      transfer->Data().nodeList = tree_test::MakeNodeList({"h"});
      const ScopedAllocationPeak peak;
      auto package = std::make_shared<StandardPackageManifest>();
      package->Read(tree);
      transfer->Data().package = package;
      const auto works = TransferMultipleFilesWork::Create(transfer, nullptr);
      EXPECT_LE(peak.Bytes(), HeldBytes(*package));
    }
  }
}

}  // namespace
}  // namespace zarn
