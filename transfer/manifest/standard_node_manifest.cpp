/*
 * Reads and writes one node: the constructor reads at once; Read takes "NodeId" and "Host" as
 * strings, turns a missing one into a parse exception, then refuses an empty id or a host that
 * IsValidNodeHost rejects; Write puts the host under "Node" before the statistics.
 */
#include "transfer/manifest/standard_node_manifest.h"

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/node_host.h"

namespace zarn {

StandardNodeManifest::StandardNodeManifest(const boost::property_tree::ptree& tree) { Read(tree); }

void StandardNodeManifest::Read(const boost::property_tree::ptree& tree) {
  try {
    nodeId_ = tree.get<std::string>("NodeId");
    host_ = tree.get<std::string>("Host");
  } catch (...) {
    RethrowAsParseException("a node is not valid");
  }
  // Checked after the try, so these messages reach the caller without passing through the
  // catch-all.
  if (nodeId_.empty()) throw ManifestParseException("a node has an empty NodeId");
  if (!IsValidNodeHost(host_)) {
    throw ManifestParseException("a node's Host is not a host and port: " + RefusalExcerpt(host_));
  }
}

void StandardNodeManifest::Write(boost::property_tree::ptree& tree) const {
  try {
    tree.put("Node", host_);
    statistics_.Write(tree);
  } catch (...) {
    throw ManifestParseException();
  }
}

}  // namespace zarn
