#ifndef ZARN_TRANSFER_MANIFEST_XML_HTTP_NODE_LIST_MANIFEST_FACTORY_H_
#define ZARN_TRANSFER_MANIFEST_XML_HTTP_NODE_LIST_MANIFEST_FACTORY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "transfer/manifest/http_node_list_manifest_factory.h"

namespace zarn {

class MemoryBudget;

// Node lists as XML documents (StandardNodeListManifest) from the manifest host. Whatever
// the document holds is accepted; there is no identity check.
class XmlHttpNodeListManifestFactory : public HttpNodeListManifestFactory {
 public:
  // budget (not owned, may be null) bounds what fetching and reading the documents take,
  // and what a node list holds for as long as the returned record: a document past it is
  // refused with ManifestMemoryException.
  XmlHttpNodeListManifestFactory(const std::string& host, HttpRequestFactory* requestFactory,
                                 uint32_t connectTimeout, uint32_t timeout,
                                 MemoryBudget* budget = nullptr)
      : HttpNodeListManifestFactory(host, requestFactory, connectTimeout, timeout),
        budget_(budget) {}

  using HttpNodeListManifestFactory::GetNodeList;
  std::shared_ptr<NodeListManifest> GetNodeList(const std::string& id,
                                                std::shared_ptr<HttpSession> session) override;
  std::string GetUrl(const std::string& id) override;

 private:
  MemoryBudget* const budget_;
};

}  // namespace zarn

#endif  // ZARN_TRANSFER_MANIFEST_XML_HTTP_NODE_LIST_MANIFEST_FACTORY_H_
