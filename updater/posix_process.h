#ifndef ZARN_UPDATER_POSIX_PROCESS_H_
#define ZARN_UPDATER_POSIX_PROCESS_H_

#include <optional>
#include <string>

#include "updater/run_file.h"
#include "updater/simple_process.h"
#include "updater/ui/dialog_host.h"

namespace zarn {

// Starts a program through the descriptor of its file (execveat), in a working folder
// entered through its descriptor: a folder exchanged after the file was checked cannot
// change what starts. The program is told its path as a start by path tells it: argv[0] is
// the path, the other arguments are the parameter string split by the Windows rules. A
// script, which its interpreter opens by the name it is given, is started by its absolute
// path instead, and only while that path still leads to the file checked; otherwise the
// launch fails. The child gets no descriptor but 0-2 and no blocked signal; the signals
// this process handles, and those it or its launcher may ignore (SIGPIPE among them), go
// back to their defaults. The launching thread's own mask is left as it was. The child runs
// with the updater's own rights (there is no elevation here). A child that is not waited
// for is reaped in the background, leaving no zombie.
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
