#ifndef ZARN_TRANSFER_MANIFEST_MANIFEST_PATH_H_
#define ZARN_TRANSFER_MANIFEST_MANIFEST_PATH_H_

#include <cstddef>
#include <string>
#include <vector>

namespace zarn {

// The longest path and the longest path segment that Linux file systems hold (PATH_MAX
// and NAME_MAX), in bytes. Longer ones could never be created; until refused, each byte
// would be in every work-log line of the file's chunks and every segment a folder.
constexpr std::size_t kMaxManifestPathBytes = 4096;
constexpr std::size_t kMaxManifestPathComponentBytes = 255;

// Normalises a file path from a package manifest so that it can only name a file below the
// destination folder: '\' is read as '/', empty and "." segments are dropped. A path that is
// absolute or rooted, starts with a drive ("C:"), holds a ".." segment or a control
// character (below 0x20, or 0x7F), is empty once normalised, or is longer once normalised
// than kMaxManifestPathBytes or has a segment longer than kMaxManifestPathComponentBytes
// throws ManifestParseException that names the cause. Manifests arrive over plain HTTP, so a path
// is never trusted to stay inside the folder, nor to fit in it, on its own.
std::string NormalizeManifestPath(const std::string& path);

// The folders among `folders` that lie inside `destination` (both absolute), each as a
// normalised manifest path names it below `destination`: relative, '/' between segments,
// no "." segment. Compared as written ('.' segments and repeated or trailing '/' aside),
// links not followed. A folder that is the destination or holds it is left out, as is one
// elsewhere: no file below the destination lands in one of those but by its choice.
std::vector<std::string> FoldersBelowDestination(const std::string& destination,
                                                 const std::vector<std::string>& folders);

// Whether the normalised manifest path `path` names `folder` (as FoldersBelowDestination
// gives it) or lies inside it. Case counts, as it does in the normalised path.
bool IsManifestPathInFolder(const std::string& path, const std::string& folder);

}  // namespace zarn

#endif  // ZARN_TRANSFER_MANIFEST_MANIFEST_PATH_H_
