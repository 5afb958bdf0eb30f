#ifndef ZARN_STORAGE_PATH_HELPERS_H_
#define ZARN_STORAGE_PATH_HELPERS_H_

#include <string>

namespace zarn {

// All paths are UTF-8. '/' is the only separator here.

// a followed by b: an empty b leaves a unchanged; otherwise one '/' goes between them
// unless a is empty, a ends with '/' or b begins with '/'. b is appended as it stands, even
// when it is absolute.
std::string JoinPath(const std::string& a, const std::string& b);

// relative itself when it is absolute; otherwise base, made absolute against the current
// folder, followed by relative (base alone when relative is empty). Throws
// std::filesystem::filesystem_error when the current folder cannot be read.
std::string ResolvePath(const std::string& base, const std::string& relative);

// The folder of the product's working data below the temporary folder (GetTempFolder).
inline constexpr char kProductFolder[] = "Corvane Technologies/Skelmir";

// The folder of this user's working data, as Windows gives every user a temporary folder
// of their own: the first base that passes the working folders' rule (private_folder.h)
// and in which kProductFolder passes it too, made when missing, and may be written. Tried
// in order: TMPDIR (without trailing '/') when it is an absolute path; the user's cache
// folder (XDG_CACHE_HOME when it is an absolute path, else .cache in the home folder: HOME
// when it is absolute, else the password database's), made 0700 with its missing parents;
// /tmp. In a folder that others share under the sticky bit (/tmp), the base is the folder
// user-<uid> of this user's in it, made 0700; where anyone else holds that name or it
// fails, the first by name of the folders user-<uid>-XXXXXX of this user's that passes, or
// a fresh one. When none passes, the first of them, which the rule then refuses. The same
// environment gives the same folder for the whole process. Never "" and never relative;
// never throws.
std::string GetTempFolder();

// The file name's part from its last '.', dot included (".exe"); "" when the file name has
// no dot or is "." or "..". Case is kept.
std::string GetPathExtension(const std::string& path);

}  // namespace zarn

#endif  // ZARN_STORAGE_PATH_HELPERS_H_
