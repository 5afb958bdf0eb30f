/*
 * Turns document shapes into byte estimates for a MemoryBudget and carries shares through the
 * reading and keeping steps. ReadingBytes counts characters of the XML text; TakeReadingShare
 * checks the text bounds, then takes that estimate or throws ManifestMemoryException. Once a
 * record is read, HeldBytes sizes it and KeepShare resizes the reading share to that figure, so
 * one share spans both steps.
 */
#include "transfer/manifest/manifest_memory.h"

#include <algorithm>
#include <utility>

#include "transfer/manifest/file_manifest.h"
#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/node_list_manifest.h"
#include "transfer/manifest/node_manifest.h"
#include "transfer/manifest/package_manifest.h"
#include "transfer/manifest/xml_manifest_tree.h"

namespace zarn {

std::uint64_t ReadingBytes(std::string_view text) {
  std::uint64_t markup = 0;
  std::uint64_t closingTags = 0;
  std::uint64_t attributes = 0;
  std::uint64_t dots = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      // The i + 1 test keeps a '<' at the very end from reading past the text; such a '<' counts
      // as markup.
      const bool closing = i + 1 < text.size() && text[i + 1] == '/';
      closingTags += closing;
      markup += !closing;
    }
    attributes += c == '=';
    dots += c == '.';
  }
  // Dots are capped at kMaxXmlNodes because the tree holds no more nodes; for example "<a b='1'/>"
  // gives 262144 + 5*10 + 640 + 1024 = 263858.
  return kReadingBytesBase + kReadingBytesPerTextByte * text.size() +
         kReadingBytesPerMarkup * markup + kReadingBytesPerClosingTag * closingTags +
         kReadingBytesPerAttribute * attributes +
         kReadingBytesPerDot * std::min<std::uint64_t>(dots, kMaxXmlNodes);
}

std::unique_ptr<MemoryBudget::Share> TakeReadingShare(MemoryBudget& budget, std::string_view text) {
  CheckXmlTextBounds(text);
  std::unique_ptr<MemoryBudget::Share> share = budget.Take(ReadingBytes(text));
  if (!share) throw ManifestMemoryException();
  return share;
}

std::uint64_t HeldBytes(const PackageManifest& package) {
  std::uint64_t bytes =
      kHeldBytesPerStringByte *
      (package.GetId().size() + package.GetName().size() + package.GetPartnerId().size() +
       package.GetVersionId().size() + package.GetRun().size());
  for (const auto& file : package.GetFiles()) {
    bytes += kHeldBytesPerFile + kHeldBytesPerPathByte * file->GetPath().size() +
             kHeldBytesPerChunk * file->GetChecksums().size();
  }
  return bytes;
}

std::uint64_t HeldBytes(const NodeListManifest& nodeList) {
  std::uint64_t bytes = 0;
  for (const auto& node : nodeList.GetNodes()) {
    bytes += kHeldBytesPerNode +
             kHeldBytesPerStringByte * (node->GetNodeId().size() + node->GetHost().size());
  }
  return bytes;
}

std::unique_ptr<MemoryBudget::Share> KeepShare(std::unique_ptr<MemoryBudget::Share> share,
                                               std::uint64_t bytes) {
  // An empty share, read without a budget, passes through unchecked.
  if (share && !share->Resize(bytes)) throw ManifestMemoryException();
  return share;
}

}  // namespace zarn
