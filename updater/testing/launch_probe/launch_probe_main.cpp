// A compiled program for the launch tests. It writes what it was started with to the file
// that LAUNCH_PROBE_REPORT names, one item a line: "arg " and each argument, argv[0]
// first; "cwd " and its working folder; "blocked", "ignored" and "descriptors", each
// followed by the numbers of the signals blocked, the signals ignored and the descriptors
// open above standard error. It looks at its state before it opens anything.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string report;
  for (int i = 0; i < argc; ++i) report += std::string("arg ") + argv[i] + "\n";

  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  std::string blocked = "blocked";
  std::string ignored = "ignored";
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&mask, s) == 1) blocked += " " + std::to_string(s);
    struct sigaction action {};
    if (sigaction(s, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
        action.sa_handler == SIG_IGN) {
      ignored += " " + std::to_string(s);
    }
  }
  // Without /proc, which the launch does not need either.
  std::string descriptors = "descriptors";
  rlimit limit{};
  const rlim_t last =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
  for (rlim_t fd = 3; fd < last; ++fd) {
    if (fcntl(static_cast<int>(fd), F_GETFD) != -1) descriptors += " " + std::to_string(fd);
  }
  char cwd[4096] = {};
  report += std::string("cwd ") + (getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  report += blocked + "\n" + ignored + "\n" + descriptors + "\n";

  const char* path = std::getenv("LAUNCH_PROBE_REPORT");
  if (path == nullptr) return 2;
  std::ofstream(path) << report;
  return 0;
}
