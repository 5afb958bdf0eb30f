#ifndef ZARN_STORAGE_TESTING_SCOPED_OPEN_FOLDER_H_
#define ZARN_STORAGE_TESTING_SCOPED_OPEN_FOLDER_H_

// Every walk of the process opens its folders through a test's function while this lives
// (SetOpenFolderFunction), which is given the function it replaced to call on: to count a
// walk's opens, or to refuse a walk of several names as some kernels and filters do. The
// function before is back on destruction. One at a time, made and destroyed while no walk
// runs.
//
//   int opens = 0;
//   const ScopedOpenFolder counting([&](OpenFolderFunction replaced, int folder,
//                                       const char* path) {
//     ++opens;
//     return replaced(folder, path);
//   });

#include <functional>

#include "storage/folder_descriptor.h"

namespace zarn {

class ScopedOpenFolder {
 public:
  using Open = std::function<int(OpenFolderFunction replaced, int folder, const char* path)>;

  explicit ScopedOpenFolder(Open open);
  ~ScopedOpenFolder();
  ScopedOpenFolder(const ScopedOpenFolder&) = delete;
  ScopedOpenFolder& operator=(const ScopedOpenFolder&) = delete;

 private:
  static int Dispatch(int folder, const char* path);

  const Open open_;
  OpenFolderFunction replaced_;
};

}  // namespace zarn

#endif  // ZARN_STORAGE_TESTING_SCOPED_OPEN_FOLDER_H_
