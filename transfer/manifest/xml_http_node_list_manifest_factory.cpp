/*
 * Fetches the node-list document for an id over HTTP and reads it into a StandardNodeListManifest,
 * charging an optional memory budget. ReadManifest returns the reading share once the text is
 * read. The record then keeps a share sized by HeldBytes for its lifetime. No identity check is
 * made.
 */
#include "transfer/manifest/xml_http_node_list_manifest_factory.h"

#include <memory>
#include <utility>

#include "transfer/manifest/manifest_memory.h"
#include "transfer/manifest/manifest_url.h"
#include "transfer/manifest/standard_node_list_manifest.h"
#include "transfer/manifest/xml_http_manifest_source.h"

namespace zarn {

std::shared_ptr<NodeListManifest> XmlHttpNodeListManifestFactory::GetNodeList(
    const std::string& id, std::shared_ptr<HttpSession> session) {
  auto nodeList = std::make_shared<StandardNodeListManifest>();
  std::unique_ptr<MemoryBudget::Share> share;
  {
    // The text's share goes with the source, once the text is read.
    XmlHttpManifestSource source(GetUrl(id), requestFactory_, std::move(session), connectTimeout_,
                                 timeout_, budget_);
    share = ReadManifest(source, id, *nodeList, budget_);
  }
  // The share is sized from HeldBytes of the filled record, and Keep ties it to that record's
  // lifetime.
  nodeList->Keep(KeepShare(std::move(share), HeldBytes(*nodeList)));
  return nodeList;
}

std::string XmlHttpNodeListManifestFactory::GetUrl(const std::string& id) {
  // Escaped by MakeManifestUrl, so "a?b" gives /nodes/a%3Fb.xml.
  return MakeManifestUrl(host_, "/nodes/" + id + ".xml");
}

}  // namespace zarn
