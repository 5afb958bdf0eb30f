#include "storage/posix_shared_file_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "storage/file_error.h"
#include "storage/file_exception.h"
#include "storage/file_mode.h"
#include "storage/folder_descriptor.h"
#include "storage/path_helpers.h"
#include "storage/text_conversion.h"

namespace zarn {
namespace {

// A file's path below a folder: the folders on the way ("a/b", '/' between names) and the
// file's own name.
struct FilePlace {
  std::string folders;
  std::string name;
};

// '\' is read as '/'; empty and "." names are dropped. One pass without a string per name:
// a path may hold two thousand of them.
FilePlace SplitFilePath(const std::string& file_name) {
  std::string path = file_name;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty() && path.front() == '/') throw FileBadPathException();
  FilePlace place;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view name(path.data() + start, end - start);
    if (name == "..") throw FileBadPathException();
    if (!name.empty() && name != ".") {
      if (!place.name.empty()) {
        if (!place.folders.empty()) place.folders += '/';
        place.folders += place.name;
      }
      place.name = name;
    }
    start = end + 1;
  }
  if (place.name.empty()) throw FileBadPathException();
  return place;
}

// The folder that holds the file, walked from `folder` without following links: in one
// call however deep, so that every use of a file costs the same at any depth.
FolderDescriptor WalkToParent(const std::string& folder, const FilePlace& place,
                              bool create_folders) {
  FolderDescriptor base = FolderDescriptor::Open(folder);
  if (place.folders.empty()) return base;
  return base.Descendant(place.folders, create_folders, 0777);
}

}  // namespace

std::string BuildFilePath(const std::string& folder, const std::string& file_name) {
  try {
    std::string name = file_name;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string path = ResolvePath(folder, name);
    Utf8ToWide(path);  // rejects a path that is not UTF-8
    return path;
  } catch (...) {
    throw FileBadPathException();
  }
}

int OpenFileBelow(const std::string& folder, const std::string& file_name, int flags,
                  bool create_folders) {
  const FilePlace place = SplitFilePath(file_name);
  const FolderDescriptor parent = WalkToParent(folder, place, create_folders);
  const std::string& name = place.name;
  int fd;
  do {
    fd =
        openat(parent.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, OwnerWritableMode(0666));
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  const int error = errno;
  // O_NOFOLLOW answers ELOOP, O_EXCL EEXIST, for a link in the file's place.
  if ((error == ELOOP || error == EEXIST) && parent.IsLink(name)) {
    throw FileInaccessibleException();
  }
  ThrowFileException(error, FileOperation::kOpen);
}

bool StatFileBelow(const std::string& folder, const std::string& file_name, struct stat* status) {
  try {
    const FilePlace place = SplitFilePath(file_name);
    const FolderDescriptor parent = WalkToParent(folder, place, false);
    return fstatat(parent.get(), place.name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
  } catch (...) {
    return false;
  }
}

bool UnlinkFileBelow(const std::string& folder, const std::string& file_name) {
  try {
    const FilePlace place = SplitFilePath(file_name);
    const FolderDescriptor parent = WalkToParent(folder, place, false);
    return unlinkat(parent.get(), place.name.c_str(), 0) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace zarn
