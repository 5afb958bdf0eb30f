/*
 * Builds manifest and node-list XML at the engine's node, chunk and byte bounds for its tests.
 * Packages wrap entries from FileOfChunks; PackageAtEveryBound builds its files twice, first to
 * measure the body, then with padded paths.
 */
#include "e2e/bound_documents.h"

#include <cstddef>

#include "transfer/manifest/http_manifest_source.h"
#include "transfer/manifest/standard_package_manifest.h"
#include "transfer/manifest/xml_manifest_tree.h"

namespace zarn {
namespace {

// Adds the package's own five elements, which PackageAtEveryBound's file count leaves room for.
std::string Package(const std::string& packageId, const std::string& partnerId,
                    const std::string& files) {
  return "<package><id>" + packageId + "</id><name>N</name><partnerId>" + partnerId +
         "</partnerId><versionId>1</versionId><files>" + files + "</files></package>";
}

}  // namespace

std::string FileOfChunks(const std::string& path, std::uint64_t chunks) {
  // Each one-byte chunk takes eight checksum characters: 3 chunks give size 3 and 24 zeros.
  return "<file><path>" + path + "</path><chunksize>1</chunksize><size>" + std::to_string(chunks) +
         "</size><checksums>" + std::string(8 * chunks, '0') + "</checksums></file>";
}

std::string PackageAtEveryBound(const std::string& packageId, const std::string& partnerId) {
  // One file's worth of nodes is left for the package's own five elements.
  const std::size_t files = (kMaxXmlNodes - 1) / 5 - 1;
  const auto chunksOf = [&](std::size_t i) {
    // The first remainder files take one extra chunk; 10 chunks over 3 files give 4, 3, 3.
    return kMaxPackageChunks / files + (i < kMaxPackageChunks % files ? 1 : 0);
  };
  std::string xml;
  for (std::size_t i = 0; i < files; ++i) xml += FileOfChunks(std::to_string(i), chunksOf(i));
  // What is left of the body, shared out as folders in front of every path.
  const std::size_t folderBytes =
      (kMaxManifestBytes - Package(packageId, partnerId, xml).size() - 64) / files;
  std::string folders;
  while (folderBytes - folders.size() > 201) folders += std::string(200, 'd') + "/";
  folders += std::string(folderBytes - folders.size() - 1, 'd') + "/";
  // The first build only measured the body; the entries are rebuilt with the folders in front.
  xml.clear();
  xml.reserve(kMaxManifestBytes);
  for (std::size_t i = 0; i < files; ++i) {
    xml += FileOfChunks(folders + std::to_string(i), chunksOf(i));
  }
  return Package(packageId, partnerId, xml);
}

std::string ShortPathFiles(std::uint64_t count, std::uint64_t chunks) {
  std::string files;
  for (std::uint64_t i = 0; i < count; ++i) {
    files += FileOfChunks("f/" + std::to_string(i), chunks / count + (i < chunks % count ? 1 : 0));
  }
  return files;
}

std::string PackageOfShortPathFiles(const std::string& packageId, const std::string& partnerId,
                                    std::uint64_t files, std::uint64_t chunks) {
  return Package(packageId, partnerId, ShortPathFiles(files, chunks));
}

std::string NodeListOfLongIds(const std::string& host) {
  // 8192 bytes are left for the markup around the 100 ids.
  const std::string id((kMaxManifestBytes - 8192) / 100, 'n');
  std::string xml = "<ArrayOfNodeInfo>";
  for (int i = 0; i < 100; ++i) {
    xml += "<NodeInfo><NodeId>" + id + "</NodeId><Host>" + host + "</Host></NodeInfo>";
  }
  return xml + "</ArrayOfNodeInfo>";
}

}  // namespace zarn
