#ifndef ZARN_TRANSFER_MANIFEST_XML_HTTP_PACKAGE_MANIFEST_FACTORY_H_
#define ZARN_TRANSFER_MANIFEST_XML_HTTP_PACKAGE_MANIFEST_FACTORY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "transfer/manifest/http_package_manifest_factory.h"

namespace zarn {

class MemoryBudget;

// Package manifests as XML documents (StandardPackageManifest) from the manifest host.
class XmlHttpPackageManifestFactory : public HttpPackageManifestFactory {
 public:
  using HttpPackageManifestFactory::GetPackageManifest;
  // budget (not owned, may be null) bounds what fetching and reading the documents take,
  // and what a package's records and work tree hold for as long as the returned record: a
  // document past it is refused with ManifestMemoryException.
  XmlHttpPackageManifestFactory(const std::string& host, HttpRequestFactory* requestFactory,
                                uint32_t connectTimeout, uint32_t timeout,
                                MemoryBudget* budget = nullptr)
      : HttpPackageManifestFactory(host, requestFactory, connectTimeout, timeout),
        budget_(budget) {}

  std::shared_ptr<PackageManifest> GetPackageManifest(
      const std::string& id, std::shared_ptr<HttpSession> session) override;
  std::string GetUrl(const std::string& id) override;

 private:
  MemoryBudget* const budget_;
};

}  // namespace zarn

#endif  // ZARN_TRANSFER_MANIFEST_XML_HTTP_PACKAGE_MANIFEST_FACTORY_H_
