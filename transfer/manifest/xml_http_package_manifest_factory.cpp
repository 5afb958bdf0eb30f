/*
 * Fetches the package document for an id over HTTP and reads it into a StandardPackageManifest,
 * charging an optional budget. The reading share comes back once the source's scope ends. A record
 * whose id or version differs from the request is refused, and an accepted record keeps a share
 * sized by HeldBytes for its lifetime.
 */
#include "transfer/manifest/xml_http_package_manifest_factory.h"

#include <utility>

#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/manifest_memory.h"
#include "transfer/manifest/manifest_url.h"
#include "transfer/manifest/standard_package_manifest.h"
#include "transfer/manifest/xml_http_manifest_source.h"

namespace zarn {

std::shared_ptr<PackageManifest> XmlHttpPackageManifestFactory::GetPackageManifest(
    const std::string& id, std::shared_ptr<HttpSession> session) {
  auto package = std::make_shared<StandardPackageManifest>();
  std::unique_ptr<MemoryBudget::Share> share;
  {
    // The text's share goes with the source, once the text is read.
    XmlHttpManifestSource source(GetUrl(id), requestFactory_, std::move(session), connectTimeout_,
                                 timeout_, budget_);
    share = ReadManifest(source, id, *package, budget_);
  }
  // Asking for "PKG/8" and receiving version 7 is refused here. The refused record never takes its
  // held share.
  if (!IsSamePackage(package, id)) throw ManifestLocatorException();
  package->Keep(KeepShare(std::move(share), HeldBytes(*package)));
  return package;
}

std::string XmlHttpPackageManifestFactory::GetUrl(const std::string& id) {
  // An id without '/' names no version: "PKG" gives /manifests/PKG/current.xml, while "PKG/1.2"
  // gives /manifests/PKG/1.2.xml.
  const char* current = id.find('/') == std::string::npos ? "/current" : "";
  return MakeManifestUrl(host_, "/manifests/" + id + current + ".xml");
}

}  // namespace zarn
