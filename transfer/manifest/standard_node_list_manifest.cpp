/*
 * Reads a node list into shared StandardNodeManifest records: Read empties any earlier list,
 * refuses more than kMaxNodes "NodeInfo" children before building any, builds one record per such
 * child in document order, and turns any failure inside into a parse exception for the list.
 */
#include "transfer/manifest/standard_node_list_manifest.h"

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/standard_node_manifest.h"

namespace zarn {

void StandardNodeListManifest::Read(const boost::property_tree::ptree& tree) {
  nodes_.clear();
  try {
    const boost::property_tree::ptree& list = tree.get_child("ArrayOfNodeInfo");
    if (list.count("NodeInfo") > kMaxNodes) {
      throw ManifestParseException("the node list holds more than " + std::to_string(kMaxNodes) +
                                   " nodes");
    }
    for (const auto& child : list) {
      if (child.first != "NodeInfo") continue;
      nodes_.push_back(std::make_shared<StandardNodeManifest>(child.second));
    }
  } catch (...) {
    RethrowAsParseException("the node list is not valid");
  }
  // Outside the try, so the catch-all does not handle this refusal.
  if (nodes_.empty()) throw ManifestParseException("the node list holds no node");
}

}  // namespace zarn
