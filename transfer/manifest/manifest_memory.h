#ifndef ZARN_TRANSFER_MANIFEST_MANIFEST_MEMORY_H_
#define ZARN_TRANSFER_MANIFEST_MANIFEST_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace zarn {

class PackageManifest;

// What the engine holds for a manifest, in the bytes a MemoryBudget counts: estimates
// rounded up from what bench/transfer_manifest_bench measures of the release build.

// While a document is read: its text, the parser's nodes and the property tree, at most
// some 6.5 times the text (text runs filling the body).
std::uint64_t ReadingBytes(std::size_t textBytes);

// What a package holds for as long as its transfer: its records and the work tree built
// from them. A chunk's ten works and record take some 3 KiB, a file's four works and
// records some 2 KiB, and each path is kept in both, its capacity up to twice its length.
std::uint64_t HeldBytes(const PackageManifest& package);

}  // namespace zarn

#endif  // ZARN_TRANSFER_MANIFEST_MANIFEST_MEMORY_H_
