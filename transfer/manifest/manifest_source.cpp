#include "transfer/manifest/manifest_source.h"

#include <boost/property_tree/ptree.hpp>
#include <mutex>
#include <utility>

#include "transfer/manifest/free_heap_pages.h"
#include "transfer/manifest/input_manifest.h"
#include "transfer/manifest/manifest_memory.h"

namespace zarn {
namespace {

// A document costs several times its text while it is parsed and its tree read, and the
// engine fetches up to four at once (two transfers, each its package manifest and its
// node list together): one at a time, the worst is paid once, the others waiting as
// fetched text. Held across no wait but its own.
std::mutex readingGate;

// Hands the heap's free pages back to the system when it goes, once what was built before
// it in the scope is freed, however the scope is left.
struct FreeHeapPagesAfter {
  ~FreeHeapPagesAfter() { ReturnFreeHeapPages(); }
};

}  // namespace

std::unique_ptr<MemoryBudget::Share> ReadManifest(ManifestSource& source, const std::string& id,
                                                  InputManifest& manifest, MemoryBudget* budget) {
  std::string text;
  source.Read(id, text);
  const std::lock_guard<std::mutex> reading(readingGate);  // released once the tree is freed
  std::unique_ptr<MemoryBudget::Share> share;
  if (budget != nullptr) share = TakeReadingShare(*budget, text);
  {
    const FreeHeapPagesAfter freed;  // the tree's pages, once it is gone
    boost::property_tree::ptree tree;
    source.Parse(std::move(text), tree);
    manifest.Read(tree);
  }
  return share;
}

}  // namespace zarn
