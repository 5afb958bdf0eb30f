#ifndef ZARN_E2E_BOUND_DOCUMENTS_H_
#define ZARN_E2E_BOUND_DOCUMENTS_H_

// Documents at the bounds the engine sets, for the tests and benchmarks of its memory.

#include <cstdint>
#include <string>

namespace zarn {

// A file entry of `chunks` one-byte chunks.
std::string FileOfChunks(const std::string& path, std::uint64_t chunks);

// The worst package every bound accepts: the most chunks in as many files as the tree's
// node bound allows (each file is five elements), their paths filling the body to its
// bound as folders of 200 bytes, so that every file can be created.
std::string PackageAtEveryBound(const std::string& packageId, const std::string& partnerId);

// The entries of `count` files f/0, f/1, ... of short paths, holding `chunks` one-byte
// chunks between them.
std::string ShortPathFiles(std::uint64_t count, std::uint64_t chunks);

// A package of `files` such files sharing `chunks` chunks.
std::string PackageOfShortPathFiles(const std::string& packageId, const std::string& partnerId,
                                    std::uint64_t files, std::uint64_t chunks);

// A node list of 100 nodes at `host` whose ids fill the body.
std::string NodeListOfLongIds(const std::string& host);

}  // namespace zarn

#endif  // ZARN_E2E_BOUND_DOCUMENTS_H_
