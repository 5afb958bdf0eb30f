#include "transfer/manifest/manifest_memory.h"

#include "transfer/manifest/file_manifest.h"
#include "transfer/manifest/package_manifest.h"

namespace zarn {
namespace {

constexpr std::uint64_t kReadingBytesPerTextByte = 7;
constexpr std::uint64_t kBytesPerChunk = 3 << 10;
constexpr std::uint64_t kBytesPerFile = 2 << 10;
constexpr std::uint64_t kBytesPerPathByte = 4;  // two copies, each up to twice its length

}  // namespace

std::uint64_t ReadingBytes(std::size_t textBytes) {
  return kReadingBytesPerTextByte * static_cast<std::uint64_t>(textBytes);
}

std::uint64_t HeldBytes(const PackageManifest& package) {
  std::uint64_t bytes = 0;
  for (const auto& file : package.GetFiles()) {
    bytes += kBytesPerFile + kBytesPerPathByte * file->GetPath().size() +
             kBytesPerChunk * file->GetChecksums().size();
  }
  return bytes;
}

}  // namespace zarn
