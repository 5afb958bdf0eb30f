/*
 * Keeps package manifest paths to files below a destination folder. NormalizeManifestPath rewrites
 * a manifest path into a relative, '/'-separated form or throws ManifestParseException naming the
 * cause. FoldersBelowDestination turns absolute folders into that same relative form.
 * IsManifestPathInFolder can then compare the two by plain byte prefix, so both sides must be in
 * that form.
 */
#include "transfer/manifest/manifest_path.h"

#include <cctype>
#include <filesystem>
#include <string>

#include "transfer/manifest/manifest_exception.h"

namespace zarn {
namespace {

bool HasDrive(const std::string& path) {
  // Only the first two bytes are tested, so "C:x" is refused while "dir:stream" passes.
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// A NUL would cut the name short at the file system, and other control characters have no
// business in a file name.
bool IsControl(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// `path` with "." and ".." segments resolved as written and no trailing '/'.
std::filesystem::path LexicallyNormal(const std::string& path) {
  std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
  // lexically_normal keeps a trailing separator as an empty filename ("/data/" stays "/data/");
  // parent_path drops it to "/data", while root "/" has no relative path and stays.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

std::string NormalizeManifestPath(const std::string& path) {
  const auto refuse = [&path](const std::string& cause) {
    return ManifestParseException("a path " + cause + ": " + RefusalExcerpt(path));
  };
  std::string slashed = path;
  for (char& c : slashed) {
    if (IsControl(c)) throw refuse("holds a control character");
    if (c == '\\') c = '/';
  }
  // Tested after backslashes became '/', so "\x.exe" and "//server/share/x" are refused too.
  if (!slashed.empty() && slashed[0] == '/') throw refuse("is absolute");
  if (HasDrive(slashed)) throw refuse("names a drive");

  std::string normalized;
  std::size_t begin = 0;
  // '<=' visits the text after the last '/': for "a/b", begin 2 finds no '/', takes "b", and begin
  // becomes 4, ending the loop.
  while (begin <= slashed.size()) {
    std::size_t end = slashed.find('/', begin);
    if (end == std::string::npos) end = slashed.size();
    const std::string segment = slashed.substr(begin, end - begin);
    begin = end + 1;
    if (segment.empty() || segment == ".") continue;
    // Refused even where it would resolve inside, as in "a/../b".
    if (segment == "..") throw refuse("holds a '..' segment");
    if (segment.size() > kMaxManifestPathComponentBytes) {
      throw refuse("has a segment longer than " + std::to_string(kMaxManifestPathComponentBytes) +
                   " bytes");
    }
    if (!normalized.empty()) normalized += '/';
    normalized += segment;
    // Checked as the path grows: a path of megabytes costs no more than the bound.
    if (normalized.size() > kMaxManifestPathBytes) {
      throw refuse("is longer than " + std::to_string(kMaxManifestPathBytes) + " bytes");
    }
  }
  if (normalized.empty()) throw refuse("names no file");
  return normalized;
}

std::vector<std::string> FoldersBelowDestination(const std::string& destination,
                                                 const std::vector<std::string>& folders) {
  const std::filesystem::path base = LexicallyNormal(destination);
  std::vector<std::string> below;
  for (const std::string& folder : folders) {
    const std::filesystem::path relative = LexicallyNormal(folder).lexically_relative(base);
    // Empty means no relative path could be formed, "." the destination itself, and a leading ".."
    // a folder above or beside it: with base "/data", "/elsewhere/logs" gives "../elsewhere/logs".
    if (relative.empty() || relative == "." || *relative.begin() == "..") continue;
    below.push_back(relative.generic_string());
  }
  return below;
}

bool IsManifestPathInFolder(const std::string& path, const std::string& folder) {
  // The byte after the prefix must end the path or be '/', so "skinny/x" is not inside "skin".
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace zarn
