#ifndef ZARN_UPDATER_POSIX_PROCESS_H_
#define ZARN_UPDATER_POSIX_PROCESS_H_

#include <optional>
#include <string>

#include "updater/run_file.h"
#include "updater/simple_process.h"
#include "updater/ui/dialog_host.h"

namespace zarn {

// Starts a program through the descriptor of its file (execveat), in a working folder
// entered through its descriptor, never by a path: a folder exchanged after the file was
// checked cannot change what starts. argv[0] is the path, the other arguments are the
// parameter string split by the Windows rules; the child gets no descriptor but 0-2 (a
// script also keeps its own file's, which its interpreter reads as /dev/fd/3, so that /proc
// must be mounted for a script to start) and default signal handling. It runs with the
// updater's own rights (there is no elevation here). A child that is not waited for is
// reaped in the background, leaving no zombie.
class PosixProcess : public SimpleProcess {
 public:
  // The file at `path`, opened when launched (RunFile::Open). `window` is the owner window
  // (0 when none); it does not change how the child starts.
  PosixProcess(std::string path, ui::WindowId window);
  // `file`, opened and checked beforehand: what was checked is what starts.
  PosixProcess(RunFile file, ui::WindowId window);

  bool Launch(bool wait, const std::string& parameters, const std::string& directory) override;

 private:
  std::optional<RunFile> file_;
};

}  // namespace zarn

#endif  // ZARN_UPDATER_POSIX_PROCESS_H_
