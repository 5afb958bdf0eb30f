#ifndef ZARN_STORAGE_FOLDER_DESCRIPTOR_H_
#define ZARN_STORAGE_FOLDER_DESCRIPTOR_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace zarn {

// An open folder, the base of walks that never follow a symbolic link: a folder another
// user swaps for a link between two calls cannot redirect a walk that holds the folder
// itself. The folder is opened only as the base of such walks (O_PATH): it can be neither
// listed nor read. Move-only; closes the descriptor on destruction.
class FolderDescriptor {
 public:
  // Opens the folder `path` ("" is the current folder); links in `path` are followed.
  // Throws the FileException kind of the error.
  static FolderDescriptor Open(const std::string& path);

  FolderDescriptor(FolderDescriptor&& other) noexcept;
  FolderDescriptor& operator=(FolderDescriptor&& other) noexcept;
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;
  ~FolderDescriptor();

  // The folder `name` (one component) inside this one, without following a link; when
  // `create` it is made when missing, with `mode` less the write bits of group and
  // others (OwnerWritableMode), whatever the umask. A link raises
  // FileInaccessibleException, anything else that is not a folder FileBadPathException,
  // other failures the kind of their error number.
  FolderDescriptor Child(const std::string& name, bool create, mode_t mode) const;

  // The folder at the relative `path` below this one ("a/b/c"; "" is this one again), as
  // Child would reach it one name after another (no link followed, missing folders made
  // when `create`, the same errors; an absolute path or a ".." name raises
  // FileBadPathException), but in one system call for the whole path where the kernel
  // walks it refusing every link, so that a deep folder costs no more calls than a
  // shallow one. Missing folders are made one by one below the deepest that exists.
  FolderDescriptor Descendant(const std::string& path, bool create, mode_t mode) const;

  // Whether `name` inside this folder is a symbolic link. Never throws.
  bool IsLink(const std::string& name) const;

  int get() const { return fd_; }

 private:
  explicit FolderDescriptor(int fd) : fd_(fd) {}

  int fd_;
};

// How walks open the folder `path` below the open folder `folder` (O_PATH) without
// following any link: `path` is one name, or several joined by '/'. The descriptor, or -1
// with errno set: ENOSYS for several names where the kernel cannot walk a path refusing
// links (openat2, Linux 5.6), EPERM where a seccomp filter refuses that call. Once either
// answers, walks go folder by folder for the rest of the process without asking again.
// Tests replace it to count a walk's calls or to take the folder-by-folder walk of such
// kernels.
using OpenFolderFunction = int (*)(int folder, const char* path);

// Makes function the one every walk uses (nullptr: the kernel's), forgetting a refusal of
// the one before; returns the one used before.
OpenFolderFunction SetOpenFolderFunction(OpenFolderFunction function);

// The components of the relative path `path`, '/' separated; empty and "." components are
// dropped. An absolute path or a ".." component raises FileBadPathException.
std::vector<std::string> SplitRelativePath(const std::string& path);

}  // namespace zarn

#endif  // ZARN_STORAGE_FOLDER_DESCRIPTOR_H_
