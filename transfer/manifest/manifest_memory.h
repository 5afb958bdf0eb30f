#ifndef ZARN_TRANSFER_MANIFEST_MANIFEST_MEMORY_H_
#define ZARN_TRANSFER_MANIFEST_MANIFEST_MEMORY_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "transfer/memory_budget.h"

namespace zarn {

class NodeListManifest;
class PackageManifest;

// What the engine holds for a document, in the bytes a MemoryBudget counts: upper bounds of
// what the release build allocates, measured by manifest_memory_test.cpp (allocation
// peaks, kept below these for every shape of document), e2e/engine_memory_test.cpp (what a
// built transfer keeps of the heap) and the benches (the whole process). The figures are
// stated here for the code and in the README for users.

// Reading an XML document, beside its text: rapidxml's nodes and the property tree (some
// 400 bytes an element or comment, each begun by a '<' that no '/' follows; a closing tag
// may be followed by a text run, a parser node of its own; an attribute is kept and
// hoisted, about 1 KiB with its holder), their copies of the names and values, and the
// record read from the tree: an attribute's value is held four times while it is hoisted,
// and a file path read from one five times while it is normalised (0.99 of the estimate).
// Each '.' may hoist an attribute one level deeper, a tree node of some 300 bytes, but the
// tree holds at most kMaxXmlNodes nodes of any kind.
constexpr std::uint64_t kReadingBytesBase = 256 << 10;
constexpr std::uint64_t kReadingBytesPerTextByte = 5;
constexpr std::uint64_t kReadingBytesPerMarkup = 640;      // a '<' but of a closing tag
constexpr std::uint64_t kReadingBytesPerClosingTag = 128;  // a "</"
constexpr std::uint64_t kReadingBytesPerAttribute = 1024;  // a '='
constexpr std::uint64_t kReadingBytesPerDot = 320;         // a '.', up to kMaxXmlNodes

// Keeping a package for as long as its transfer: its records and the work tree built from
// them. A chunk's ten works and its checksum allocate some 2.8 KiB, a file's works and
// record some 1.6 KiB; each path is kept normalised in the record and in its file's works,
// and every other string of the record twice. With the allocator's own headers, the
// transfer's workflow and the work log's observers, a built transfer keeps some 3.2 KiB of
// the heap a chunk; resident, with the state of a download under way, a chunk holds some
// 3.4 KiB (bench/updater_memory_bench: two packages of 131 072 chunks, both downloaded),
// and a file with its path some 2 KiB. The largest package the engine reads (99 998 files
// of 600-byte paths, 131 072 chunks) must still fit alone beside its node list.
constexpr std::uint64_t kHeldBytesPerChunk = 3584;
constexpr std::uint64_t kHeldBytesPerFile = 2560;
constexpr std::uint64_t kHeldBytesPerPathByte = 3;
constexpr std::uint64_t kHeldBytesPerStringByte = 2;
// Keeping a node list: a node's record and statistics take some 450 bytes beside its
// strings.
constexpr std::uint64_t kHeldBytesPerNode = 1 << 10;

// What reading the XML document `text` takes beside the text, counted in its bytes.
std::uint64_t ReadingBytes(std::string_view text);

// Takes from `budget` what reading the XML document `text` takes. The bounds counted in the
// text (CheckXmlTextBounds) come first: a document past them is malformed whatever the
// budget has left, throws ManifestParseException and takes no share. A document within
// them that the budget has no room for throws ManifestMemoryException.
std::unique_ptr<MemoryBudget::Share> TakeReadingShare(MemoryBudget& budget, std::string_view text);

// What a package or a node list holds once read, for as long as its record lives.
std::uint64_t HeldBytes(const PackageManifest& package);
std::uint64_t HeldBytes(const NodeListManifest& nodeList);

// Makes `share` (taken to read the document) the `bytes` that its record keeps, or throws
// ManifestMemoryException when the budget has not that much left. An empty share (no
// budget) stays empty.
std::unique_ptr<MemoryBudget::Share> KeepShare(std::unique_ptr<MemoryBudget::Share> share,
                                               std::uint64_t bytes);

}  // namespace zarn

#endif  // ZARN_TRANSFER_MANIFEST_MANIFEST_MEMORY_H_
