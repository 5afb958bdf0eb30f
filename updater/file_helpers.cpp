/*
 * Wraps std::filesystem calls on UTF-8 paths so that each reports failure through its bool or
 * empty-string result, turning errors into false or "" instead of exceptions.
 */
#include "updater/file_helpers.h"

#include <filesystem>
#include <system_error>

#include "storage/path_helpers.h"
#include "storage/private_folder.h"

namespace zarn {

namespace fs = std::filesystem;

bool FolderExists(const std::string& path) {
  std::error_code error;
  // An error while checking, such as a denied lookup, counts as not existing.
  return fs::exists(fs::u8path(path), error);
}

bool CreateDirectories(const std::string& path) {
  try {
    CreatePrivateFolder(path);
    return true;
  } catch (...) {
    // Any exception from CreatePrivateFolder becomes false.
    return false;
  }
}

std::string ParentFolder(const std::string& path) {
  try {
    return fs::u8path(path).parent_path().u8string();
  } catch (...) {
    return "";
  }
}

bool CopyPath(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy(fs::u8path(from), fs::u8path(to), error);
  return !error;
}

bool RemovePath(const std::string& path, bool recursive) {
  try {
    std::error_code error;
    if (recursive) {
      auto removed = fs::remove_all(fs::u8path(path), error);
      // A missing path removes 0 entries and so gives false, as does the -1 count remove_all
      // returns on error.
      return !error && removed != static_cast<std::uintmax_t>(-1) && removed > 0;
    }
    return fs::remove(fs::u8path(path), error) && !error;
  } catch (...) {
    return false;
  }
}

bool RemoveFileAt(const std::string& folder, const std::string& name) {
  try {
    return RemovePath(JoinPath(folder, name), false);
  } catch (...) {
    return false;
  }
}

}  // namespace zarn
