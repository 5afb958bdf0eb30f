#include "updater/posix_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "updater/windows_command_line.h"

extern char** environ;

namespace zarn {

namespace {

// In the child, the program's file is descriptor 3 and the pipe that reports a failed exec
// descriptor 4, both closed on exec; nothing else above standard error survives.
constexpr int kProgramDescriptor = 3;
constexpr int kReportDescriptor = 4;
constexpr int kFirstClosed = 5;

// A descriptor of this process, closed on every path.
class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int fd = -1) : fd_(fd) {}
  ~ScopedDescriptor() { Reset(); }
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Everything the child needs, made before fork: in a process with several threads the child
// may call only async-signal-safe functions.
struct ChildSetup {
  int file;          // the program's file, at kFirstClosed or above
  int folder;        // the working folder
  int report;        // the pipe's write end, at kFirstClosed or above
  const char* path;  // the file's path, absolute
  char* const* argv;
  rlim_t descriptorLimit;  // for closing by hand where close_range is missing
  sigset_t defaults;       // signals that go back to default handling
  sigset_t empty;
};

void ResetSignals(const ChildSetup& setup) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) != 0) continue;
    // A handler of this process must not run in the child before the exec replaces it.
    const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                         (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (handled || sigismember(&setup.defaults, s) == 1) sigaction(s, &fallback, nullptr);
  }
  sigprocmask(SIG_SETMASK, &setup.empty, nullptr);
}

void CloseFrom(int first, rlim_t limit) {
  if (close_range(first, ~0U, 0) == 0) return;
  for (rlim_t fd = first; fd < limit; ++fd) close(static_cast<int>(fd));
}

// Whether `path` leads to the file open as `fd`.
bool LeadsTo(const char* path, int fd) {
  struct stat named {};
  struct stat opened {};
  return stat(path, &named) == 0 && fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

[[noreturn]] void RunChild(const ChildSetup& setup) {
  if (fchdir(setup.folder) == 0 && dup3(setup.file, kProgramDescriptor, O_CLOEXEC) >= 0 &&
      dup3(setup.report, kReportDescriptor, O_CLOEXEC) >= 0) {
    CloseFrom(kFirstClosed, setup.descriptorLimit);
    ResetSignals(setup);
    execveat(kProgramDescriptor, "", setup.argv, environ, AT_EMPTY_PATH);
    // The kernel refuses a script (or a binfmt_misc format) from a close-on-exec descriptor
    // (ENOENT) once the file has passed its checks: the interpreter is handed the file's
    // name and opens it. Start it by its path instead, and only while that path leads to
    // the file checked.
    if (errno == ENOENT) {
      if (LeadsTo(setup.path, kProgramDescriptor)) {
        execve(setup.path, setup.argv, environ);
      } else {
        errno = ESTALE;
      }
    }
  }
  const int error = errno;
  ssize_t written;
  do {
    written = write(kReportDescriptor, &error, sizeof error);
  } while (written < 0 && errno == EINTR);
  _exit(127);
}

// Whether the child reports a failed exec: the pipe closes without a word once it succeeds.
bool ExecFailed(int report) {
  int error = 0;
  ssize_t got;
  do {
    got = read(report, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got != 0;
}

bool WaitForExit(pid_t child) {
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, 0) == child) return true;
    if (errno != EINTR) return false;
  }
}

// Starts `file` with `argv` in `folder`; the child's id, or -1 when it did not start.
pid_t Start(const RunFile& file, int folder, char* const* argv) {
  // Absolute: the child may start it by its path from another folder. Where the current
  // folder cannot be read, the path stays as it is and the child's check refuses it.
  std::error_code error;
  std::string path = std::filesystem::absolute(file.path(), error).string();
  if (error) path = file.path();
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  ScopedDescriptor report_read(pipe_ends[0]);
  ScopedDescriptor report_write(fcntl(pipe_ends[1], F_DUPFD_CLOEXEC, kFirstClosed));
  close(pipe_ends[1]);
  ScopedDescriptor program(fcntl(file.file(), F_DUPFD_CLOEXEC, kFirstClosed));
  if (report_write.get() < 0 || program.get() < 0) return -1;

  ChildSetup setup{program.get(), folder, report_write.get(), path.c_str(), argv, 0, {}, {}};
  rlimit limit{};
  constexpr rlim_t kMostDescriptors = 1 << 20;  // the kernel's default ceiling (nr_open)
  setup.descriptorLimit = getrlimit(RLIMIT_NOFILE, &limit) == 0
                              ? std::min(limit.rlim_cur, kMostDescriptors)
                              : kMostDescriptors;
  sigemptyset(&setup.empty);
  sigemptyset(&setup.defaults);
  for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
    sigaddset(&setup.defaults, s);
  }

  // No signal reaches the child until it has put this process's handlers aside.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t child = fork();
  if (child == 0) RunChild(setup);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (child < 0) return -1;
  report_write.Reset();
  program.Reset();
  if (ExecFailed(report_read.get())) {
    WaitForExit(child);
    return -1;
  }
  return child;
}

}  // namespace

PosixProcess::PosixProcess(std::string path, ui::WindowId /*window*/)
    : SimpleProcess(std::move(path)) {}

PosixProcess::PosixProcess(RunFile file, ui::WindowId /*window*/)
    : SimpleProcess(file.path()), file_(std::move(file)) {}

bool PosixProcess::Launch(bool wait, const std::string& parameters, const std::string& directory) {
  try {
    std::optional<RunFile> opened;
    const RunFile& file = file_ ? *file_ : opened.emplace(RunFile::Open(path_));
    std::optional<FolderDescriptor> elsewhere;
    const FolderDescriptor& folder =
        directory.empty() ? file.folder() : elsewhere.emplace(FolderDescriptor::Open(directory));
    std::vector<std::string> arguments = SplitCommandLine(parameters);
    arguments.insert(arguments.begin(), path_);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = Start(file, folder.get(), argv.data());
    if (child < 0) return false;
    if (wait) return WaitForExit(child);
    try {
      std::thread([child] { WaitForExit(child); }).detach();
    } catch (const std::system_error&) {
      // It has started all the same; unreaped, it stays a zombie until this process ends.
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace zarn
