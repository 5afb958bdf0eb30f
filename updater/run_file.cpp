/*
 * Opens a program file as an O_PATH descriptor together with a descriptor of the folder that holds
 * it, and accepts only a regular file. OpenBelow starts from a private folder and descends one
 * component at a time without following links. Open takes a path as given and lets links be
 * followed. Both end in the private constructor, which opens the last name relative to the folder
 * descriptor. A move hands the descriptor over and leaves -1 behind, which the destructor and move
 * assignment skip.
 */
#include "updater/run_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "storage/file_error.h"
#include "storage/file_exception.h"
#include "storage/private_folder.h"

namespace zarn {

RunFile RunFile::OpenBelow(const std::string& folder, const std::string& name) {
  std::string relative = name;
  // Backslashes become separators before splitting; the test expects "bin\.\run" to give the path
  // folder + "/bin/run".
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const std::vector<std::string> components = SplitRelativePath(relative);
  if (components.empty()) throw FileBadPathException();
  FolderDescriptor parent = OpenPrivateFolder(folder, false);
  // Each component but the last is opened from the previous folder's descriptor, so the path is
  // never resolved again from the top.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    parent = parent.Child(components[i], false, 0);
  }
  // The reported path is rebuilt from the folder and the split components, not from the name as
  // given.
  std::string path = folder;
  for (const std::string& component : components) path += "/" + component;
  return RunFile(std::move(path), std::move(parent), components.back(), false);
}

RunFile RunFile::Open(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return RunFile(path, FolderDescriptor::Open(""), path, true);
  // "/run" gives parent "/" and name "run", and "a/b" gives "a" and "b". A trailing slash leaves
  // an empty name, which the constructor rejects.
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  return RunFile(path, FolderDescriptor::Open(parent), path.substr(slash + 1), true);
}

RunFile::RunFile(std::string path, FolderDescriptor folder, const std::string& name, bool follow)
    : path_(std::move(path)), folder_(std::move(folder)) {
  if (name.empty()) throw FileBadPathException();
  // With O_PATH, O_NOFOLLOW opens a link itself rather than failing: the type check below
  // refuses it.
  file_ = openat(folder_.get(), name.c_str(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (file_ < 0) ThrowFileException(errno, FileOperation::kOpen);
  // The status is zeroed so that a failed fstat leaves mode 0: not a link, so it gives
  // FileBadPathException.
  struct stat status {};
  if (fstat(file_, &status) != 0 || !S_ISREG(status.st_mode)) {
    // The link test is read before close, because the exception type depends on it.
    const bool link = S_ISLNK(status.st_mode);
    close(file_);
    if (link) throw FileInaccessibleException();
    throw FileBadPathException();
  }
}

RunFile::RunFile(RunFile&& other) noexcept
    : path_(std::move(other.path_)), folder_(std::move(other.folder_)), file_(other.file_) {
  // -1 keeps the moved-from destructor from closing the descriptor now owned here.
  other.file_ = -1;
}

RunFile& RunFile::operator=(RunFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the other's is taken, so nothing leaks.
    if (file_ >= 0) close(file_);
    path_ = std::move(other.path_);
    folder_ = std::move(other.folder_);
    file_ = other.file_;
    other.file_ = -1;
  }
  return *this;
}

RunFile::~RunFile() {
  if (file_ >= 0) close(file_);
}

}  // namespace zarn
