// Feeds a document through the manifest reader and, once read, the package and node-list
// parsers, as the HTTP manifest factories do. A refusal is a ManifestParseException; any
// other exception, a crash, a leak or a sanitizer report is a fault (docs/fuzzing.md).

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/standard_node_list_manifest.h"
#include "transfer/manifest/standard_package_manifest.h"
#include "transfer/manifest/xml_manifest_tree.h"

namespace {

template <typename Manifest>
void ReadAs(const boost::property_tree::ptree& tree) {
  Manifest manifest;
  try {
    manifest.Read(tree);
  } catch (const zarn::ManifestParseException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string xml(reinterpret_cast<const char*>(data), size);
  boost::property_tree::ptree tree;
  try {
    zarn::ParseXmlManifest(std::move(xml), tree);
  } catch (const zarn::ManifestParseException&) {
    return 0;
  }
  ReadAs<zarn::StandardPackageManifest>(tree);
  ReadAs<zarn::StandardNodeListManifest>(tree);
  return 0;
}
