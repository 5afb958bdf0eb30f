#ifndef ZARN_UPDATER_RUN_FILE_H_
#define ZARN_UPDATER_RUN_FILE_H_

#include <string>

#include "storage/folder_descriptor.h"

namespace zarn {

// A program file opened once and checked, together with the folder it was found in, so
// that it can be started through its descriptor (PosixProcess): a folder on its path that
// is exchanged or replaced after the check changes neither the file that starts nor the
// folder it starts in. The file is opened only as the base of exec (O_PATH): it needs no
// read permission, and it is never read or written here. Move-only.
class RunFile {
 public:
  // The regular file `name` ('\' read as '/') below `folder`. `folder` passes the
  // private-folder rule (OpenPrivateFolder); below it nothing is followed: a link in the
  // place of a sub-folder or of the file raises FileInaccessibleException, a ".."
  // component, an absolute or empty name, or a file that is not regular
  // FileBadPathException, other failures the kind of their error number.
  static RunFile OpenBelow(const std::string& folder, const std::string& name);

  // The regular file at `path`, links followed as by any path, in the folder that holds
  // the name. Throws as OpenBelow does.
  static RunFile Open(const std::string& path);

  RunFile(RunFile&& other) noexcept;
  RunFile& operator=(RunFile&& other) noexcept;
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;
  ~RunFile();

  // The path the file was found by: what the program is told as its name.
  const std::string& path() const { return path_; }
  // The descriptor of the file (O_PATH, close-on-exec).
  int file() const { return file_; }
  // The folder that holds the file, where the program starts unless told otherwise.
  const FolderDescriptor& folder() const { return folder_; }

 private:
  RunFile(std::string path, FolderDescriptor folder, const std::string& name, bool follow);

  std::string path_;
  FolderDescriptor folder_;
  int file_ = -1;
};

}  // namespace zarn

#endif  // ZARN_UPDATER_RUN_FILE_H_
