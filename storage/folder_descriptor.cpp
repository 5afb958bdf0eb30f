#include "storage/folder_descriptor.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "storage/file_error.h"
#include "storage/file_exception.h"
#include "storage/file_mode.h"

namespace zarn {
namespace {

// A folder is opened only to be walked, never listed: reaching it needs search permission
// on the folders above it and nothing on itself, as reaching it by its path does. A home
// below a /home of mode 0711 is reached although nobody but root may list /home.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The kernel takes paths shorter than PATH_MAX: a longer walk goes in several calls.
constexpr std::size_t kMaxPathPiece = PATH_MAX - 1;

int OpenFolderInKernel(int folder, const char* path) {
  if (std::strchr(path, '/') == nullptr) return openat(folder, path, kFolderFlags | O_NOFOLLOW);
  struct open_how how {};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(syscall(SYS_openat2, folder, path, &how, sizeof how));
}

std::atomic<OpenFolderFunction> g_open_folder{&OpenFolderInKernel};

// Set once a walk of several names in one call was refused: by a kernel without openat2
// (ENOSYS) or by a seccomp filter that does not know it (EPERM, as older container
// runtimes have). Neither changes while the process runs, so every later walk goes folder
// by folder without asking again.
std::atomic<bool> g_one_call_refused{false};

// open_folder(folder, piece), where a piece of several names refused once is answered
// ENOSYS at once from then on.
int OpenPiece(OpenFolderFunction open_folder, int folder, const std::string& piece) {
  const bool several = piece.find('/') != std::string::npos;
  if (several && g_one_call_refused.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  const int fd = open_folder(folder, piece.c_str());
  if (fd < 0 && several && (errno == ENOSYS || errno == EPERM)) {
    g_one_call_refused.store(true, std::memory_order_relaxed);
    errno = ENOSYS;
  }
  return fd;
}

// Whether `path` would leave the folder it is walked from: absolute, or with a ".." name.
bool LeavesFolder(const std::string& path) {
  return path.front() == '/' || path == ".." || path.compare(0, 3, "../") == 0 ||
         (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0) ||
         path.find("/../") != std::string::npos;
}

// The folder path[0, length) below `base`, `length` at the end of a name, in as few calls
// as the path's length allows; -1 with errno set when any call fails.
int OpenPath(int base, const std::string& path, std::size_t length) {
  const OpenFolderFunction open_folder = g_open_folder.load();
  int folder = base;
  std::size_t start = 0;
  while (start < length) {
    std::size_t end = length;
    if (end - start > kMaxPathPiece) {
      end = path.rfind('/', start + kMaxPathPiece);
      // A name longer than any path the kernel takes goes alone, and fails.
      if (end == std::string::npos || end <= start) end = std::min(path.find('/', start), length);
    }
    const int next = OpenPiece(open_folder, folder, path.substr(start, end - start));
    const int error = errno;
    if (folder != base) close(folder);
    if (next < 0) {
      errno = error;
      return -1;
    }
    folder = next;
    start = end + 1;
  }
  return folder;
}

}  // namespace

OpenFolderFunction SetOpenFolderFunction(OpenFolderFunction function) {
  g_one_call_refused.store(false);
  return g_open_folder.exchange(function ? function : &OpenFolderInKernel);
}

FolderDescriptor FolderDescriptor::Open(const std::string& path) {
  const int fd = open(path.empty() ? "." : path.c_str(), kFolderFlags);
  if (fd < 0) ThrowFileException(errno, FileOperation::kOpen);
  return FolderDescriptor(fd);
}

FolderDescriptor::FolderDescriptor(FolderDescriptor&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

FolderDescriptor& FolderDescriptor::operator=(FolderDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderDescriptor::~FolderDescriptor() {
  if (fd_ >= 0) close(fd_);
}

FolderDescriptor FolderDescriptor::Child(const std::string& name, bool create, mode_t mode) const {
  const OpenFolderFunction open_folder = g_open_folder.load();
  // Made only when missing: making it first would lock the folder above against every
  // other walk through it, even where the folder exists.
  int fd = open_folder(fd_, name.c_str());
  if (fd < 0 && errno == ENOENT && create) {
    if (mkdirat(fd_, name.c_str(), OwnerWritableMode(mode)) != 0 && errno != EEXIST) {
      ThrowFileException(errno, FileOperation::kOpen);
    }
    fd = open_folder(fd_, name.c_str());
  }
  if (fd >= 0) return FolderDescriptor(fd);
  const int error = errno;
  struct stat status {};
  if (fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) throw FileInaccessibleException();
    if (!S_ISDIR(status.st_mode)) throw FileBadPathException();
  }
  ThrowFileException(error, FileOperation::kOpen);
}

FolderDescriptor FolderDescriptor::Descendant(const std::string& path, bool create,
                                              mode_t mode) const {
  if (path.empty()) {
    const int same = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (same < 0) ThrowFileException(errno, FileOperation::kOpen);
    return FolderDescriptor(same);
  }
  if (LeavesFolder(path)) throw FileBadPathException();
  const int fd = OpenPath(fd_, path, path.size());
  if (fd >= 0) return FolderDescriptor(fd);
  const bool missing_folder = errno == ENOENT;
  // Folder by folder from the deepest that opens, which makes what is missing and fails
  // with Child's errors. Usually only the last folder is missing; else the deepest that
  // exists is searched for in halves.
  const std::vector<std::string> names = SplitRelativePath(path);
  std::size_t reached = 0;  // names[0, reached) opened as `deepest`
  FolderDescriptor deepest(-1);
  if (create && missing_folder && names.size() > 1) {
    std::string walked;  // the names joined, and where each ends in it
    std::vector<std::size_t> ends;
    for (const std::string& name : names) {
      walked += (walked.empty() ? "" : "/") + name;
      ends.push_back(walked.size());
    }
    std::size_t missing = names.size();  // names[0, missing) did not open
    const auto probe = [&](std::size_t depth) {
      const int found = OpenPath(fd_, walked, ends[depth - 1]);
      if (found < 0) {
        missing = depth;
        return false;
      }
      deepest = FolderDescriptor(found);
      reached = depth;
      return true;
    };
    if (!probe(missing - 1)) {
      while (missing - reached > 1) probe(reached + (missing - reached) / 2);
    }
  }
  if (names.empty()) return Descendant("", create, mode);
  FolderDescriptor folder = (reached > 0 ? &deepest : this)->Child(names[reached], create, mode);
  for (std::size_t i = reached + 1; i < names.size(); ++i) {
    folder = folder.Child(names[i], create, mode);
  }
  return folder;
}

bool FolderDescriptor::IsLink(const std::string& name) const {
  struct stat status {};
  return fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

std::vector<std::string> SplitRelativePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') throw FileBadPathException();
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    if (name == "..") throw FileBadPathException();
    if (!name.empty() && name != ".") components.push_back(name);
    start = end + 1;
  }
  return components;
}

}  // namespace zarn
