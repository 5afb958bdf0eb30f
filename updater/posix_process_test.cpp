#include "updater/posix_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "storage/testing/in_child.h"
#include "storage/testing/test_folder.h"
#include "updater/run_file.h"
#include "updater/testing/no_room_for_threads.h"

namespace zarn {
namespace {

using namespace std::chrono_literals;

class PosixProcessTest : public testing::Test {
 protected:
  // A script that writes into out/ its name ("who", the `who` given here), its arguments
  // (one per line), its folder, its descriptors with what they lead to, and its pid.
  std::string Recorder(const std::string& who = "recorder") const {
    return "#!/bin/sh\n"
           "out='" +
           out_ +
           "'\n"
           "mkdir -p \"$out\"\n"
           "echo " +
           who +
           " > \"$out/who\"\n"
           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args.tmp\"\n"
           "pwd > \"$out/cwd\"\n"
           "ls -l /proc/$$/fd > \"$out/fds\"\n"
           "echo $$ > \"$out/pid\"\n"
           "mv \"$out/args.tmp\" \"$out/args\"\n";
  }
  std::string WriteScript(const std::string& name, const std::string& body, bool executable) {
    const std::filesystem::path path = folder_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << body;
    chmod(path.c_str(), executable ? 0700 : 0600);
    return path;
  }
  std::string Out(const std::string& name) const { return folder_.ReadFile("out/" + name); }
  // A copy of the compiled probe at `name`, or the probe itself for "".
  std::string Probe(const std::string& name = "") {
    if (name.empty()) return LAUNCH_PROBE;
    const std::filesystem::path path = folder_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(LAUNCH_PROBE, path);
    return path;
  }
  // The probe's report of its last start ("" when none), and then none.
  std::string TakeReport() {
    const std::string report = folder_.ReadFile("report");
    std::filesystem::remove(report_);
    return report;
  }
  bool WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(path)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  TestFolder folder_;
  const std::string out_ = folder_ / "out";
  const std::string report_ = folder_ / "report";
  ScopedVariable reportVariable_{"LAUNCH_PROBE_REPORT", report_};
};

// The lines of the probe's `report` for `key` ("arg", "cwd", "blocked", ...).
std::string Lines(const std::string& report, const std::string& key) {
  std::string found;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line == key || line.rfind(key + " ", 0) == 0) found += line + "\n";
  }
  return found;
}

TEST_F(PosixProcessTest, StartsWithTheSplitArgumentsInTheFilesFolder) {
  const std::string script = WriteScript("bin/Downloader.exe", Recorder(), true);
  PosixProcess process(script, 0);
  ASSERT_TRUE(
      process.Launch(true, " /package \"p q\" /version \"1\\\" /x\" /folder \"C:\\\\\"", ""));
  EXPECT_EQ(Out("args"), "/package\np q\n/version\n1\" /x\n/folder\nC:\\\n");
  EXPECT_EQ(Out("cwd"), folder_.path() + "/bin\n");

  std::filesystem::create_directories(folder_ / "elsewhere");
  ASSERT_TRUE(process.Launch(true, "", folder_ / "elsewhere"));
  EXPECT_EQ(Out("cwd"), folder_.path() + "/elsewhere\n");
  EXPECT_EQ(Out("args"), "");
}

// The child holds standard input, output and error and, for a script, the script's own
// descriptor that its interpreter reads: nothing of this process, even what it left open
// across exec.
TEST_F(PosixProcessTest, PassesNoDescriptorButWhatTheProgramNeeds) {
  const int open_file = open((folder_ / "leaked").c_str(), O_RDONLY | O_CREAT, 0600);
  ASSERT_GE(open_file, 0);
  const int leaked = fcntl(open_file, F_DUPFD, 10);  // above those the child moves to
  close(open_file);
  const std::string script = WriteScript("bin/script", Recorder(), true);
  ASSERT_TRUE(PosixProcess(script, 0).Launch(true, "", ""));
  const std::string script_fds = Out("fds");
  // A compiled program keeps not even its own file.
  ASSERT_TRUE(PosixProcess("/bin/sh", 0)
                  .Launch(true, "-c \"ls -l /proc/$$/fd > '" + out_ + "/fds'; true\"", ""));
  const std::string program_fds = Out("fds");
  close(leaked);

  EXPECT_EQ(script_fds.find("leaked"), std::string::npos) << script_fds;
  EXPECT_NE(script_fds.find(" 3 -> " + script), std::string::npos) << script_fds;
  EXPECT_EQ(program_fds.find("leaked"), std::string::npos) << program_fds;
  EXPECT_EQ(program_fds.find(" 3 -> "), std::string::npos) << program_fds;
}

// A descriptor of `file` at `number`, left open across exec, while it lives; what was at
// `number` comes back after.
class DescriptorAt {
 public:
  DescriptorAt(int number, int file)
      : number_(number),
        saved_(fcntl(number, F_DUPFD_CLOEXEC, 100)),
        flags_(fcntl(number, F_GETFD)) {
    EXPECT_EQ(dup2(file, number), number);
  }
  ~DescriptorAt() {
    if (saved_ < 0) {
      close(number_);
      return;
    }
    dup3(saved_, number_, (flags_ & FD_CLOEXEC) != 0 ? O_CLOEXEC : 0);
    close(saved_);
  }
  DescriptorAt(const DescriptorAt&) = delete;
  DescriptorAt& operator=(const DescriptorAt&) = delete;

 private:
  int number_;
  int saved_;
  int flags_;
};

// Nothing of this process reaches the program, even what it left open across exec: not at
// 3 and 4, where the child puts the file and its report pipe, nor at 5, the first number
// it closes, nor far above.
TEST_F(PosixProcessTest, PassesNoDescriptorAboveStandardError) {
  const int opened = open((folder_ / "leaked").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(opened, 0);
  const int leaked = fcntl(opened, F_DUPFD_CLOEXEC, 100);  // apart from the numbers below
  close(opened);
  std::string found;
  {
    DescriptorAt at3(3, leaked), at4(4, leaked), at5(5, leaked), at64(64, leaked);
    EXPECT_TRUE(PosixProcess(Probe(), 0).Launch(true, "", ""));
    found = Lines(TakeReport(), "descriptors");
  }
  close(leaked);
  EXPECT_EQ(found, "descriptors\n");
}

// The program starts with no signal blocked and none ignored, whatever the launching
// thread blocks and this process ignores (the updater ignores SIGPIPE and SIGXFSZ; a
// launcher may leave SIGHUP, SIGINT, SIGQUIT or SIGTERM ignored), and the launching thread
// keeps its mask. Run in a forked child, whose signal settings may change.
TEST_F(PosixProcessTest, StartsWithDefaultSignalsAndKeepsTheLaunchersMask) {
  const std::string result = RunInChild([&]() -> std::string {
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : {SIGUSR1, SIGTERM, SIGCHLD}) sigaddset(&mask, s);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    for (int s : {SIGPIPE, SIGXFSZ, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(s, SIG_IGN);
    if (!PosixProcess(Probe(), 0).Launch(true, "", "")) return "the probe did not start";
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    std::string changed;
    for (int s = 1; s < NSIG; ++s) {
      if (sigismember(&after, s) != sigismember(&mask, s)) changed += " " + std::to_string(s);
    }
    const std::string report = TakeReport();
    return Lines(report, "arg") + Lines(report, "blocked") + Lines(report, "ignored") +
           (changed.empty() ? "" : "the launcher's mask changed at" + changed);
  });
  EXPECT_EQ(result, "arg " + Probe() + "\nblocked\nignored\n");
}

TEST_F(PosixProcessTest, FailsForWhatCannotStart) {
  const std::string not_executable = WriteScript("bin/plain.sh", Recorder(), false);
  const std::string garbage = WriteScript("bin/garbage", "\x01\x02 not a program", true);
  const std::string no_interpreter = WriteScript("bin/orphan", "#!/no/such/shell\n", true);
  for (const std::string& path : {not_executable, garbage, no_interpreter, folder_ / "missing",
                                  folder_ / "bin", std::string()}) {
    EXPECT_FALSE(PosixProcess(path, 0).Launch(true, "", "")) << path;
  }
  const std::string script = WriteScript("bin/ok", Recorder(), true);
  EXPECT_FALSE(PosixProcess(script, 0).Launch(true, "", folder_ / "no-such-folder"));
  EXPECT_FALSE(std::filesystem::exists(out_));
}

// Another user who can exchange a folder on the run file's path (renameat2 with
// RENAME_EXCHANGE) after the check gains nothing: the file checked starts, in the folder
// checked, wherever they now are.
TEST_F(PosixProcessTest, StartsTheCheckedFileWhateverIsExchangedAfterTheCheck) {
  ScopedTmpdir tmpdir(folder_.path());  // the data folder must be a working folder
  const std::string data = folder_ / "data";
  const std::string other = folder_ / "other";
  for (const char* exchanged : {"", "/bin"}) {
    SCOPED_TRACE(std::string("exchanged: data") + exchanged);
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(other);
    std::filesystem::remove_all(out_);
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    WriteScript("data/bin/run", Recorder("checked"), true);
    WriteScript("other/bin/run", Recorder("other"), true);

    PosixProcess process(RunFile::OpenBelow(data, "bin/run"), 0);
    ASSERT_EQ(renameat2(AT_FDCWD, (data + exchanged).c_str(), AT_FDCWD, (other + exchanged).c_str(),
                        RENAME_EXCHANGE),
              0);
    ASSERT_TRUE(process.Launch(true, "", ""));
    EXPECT_EQ(Out("who"), "checked\n");
    EXPECT_EQ(Out("cwd"), other + "/bin\n");  // where the checked folder now is
  }
}

// A file system mounted noexec refuses the program, and without /proc a script's
// interpreter could not read it from its descriptor: neither starts, and the launch says
// so. Each case runs in a forked child, in a mount namespace of its own.
TEST_F(PosixProcessTest, FailsWhereTheFileCannotStartFromItsDescriptor) {
  const std::string script = WriteScript("bin/script", Recorder(), true);
  const std::string noexec = folder_ / "noexec";
  std::filesystem::create_directories(noexec);
  const struct {
    const char* name;
    const char* mount_at;
    unsigned long flags;
    std::string program;
  } cases[] = {
      {"noexec", noexec.c_str(), MS_NOEXEC, noexec + "/script"},
      {"no /proc", "/proc", 0, script},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string result = RunInChild([&]() -> std::string {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
          mount("tmpfs", c.mount_at, "tmpfs", c.flags, nullptr) != 0) {
        return "skip: no mount namespace here";
      }
      if (c.program != script) {
        std::filesystem::copy_file(script, c.program);
        chmod(c.program.c_str(), 0700);
      }
      if (PosixProcess(c.program, 0).Launch(true, "", "")) return "launched";
      // A compiled program needs neither /proc nor its descriptor after the exec.
      const bool shell = PosixProcess("/bin/sh", 0).Launch(true, "-c \"exit 0\"", "");
      return shell ? "" : "/bin/sh did not start";
    });
    if (result.rfind("skip", 0) == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
    EXPECT_FALSE(std::filesystem::exists(out_)) << "the script ran";
  }
}

TEST_F(PosixProcessTest, WithoutWaitingReturnsAtOnceAndLeavesNoZombie) {
  const std::string script = WriteScript(
      "bin/slow", Recorder() + "while [ ! -e \"$out/go\" ]; do sleep 0.01; done\n", true);
  ASSERT_TRUE(PosixProcess(script, 0).Launch(false, "a", ""));
  ASSERT_TRUE(WaitForFile(out_ + "/args"));  // it runs while we go on
  const std::string pid = Out("pid");
  const std::string proc = "/proc/" + pid.substr(0, pid.find('\n'));
  folder_.WriteFile("out/go", "");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(std::filesystem::exists(proc)) << "exited child not reaped";
}

// The child was started, so the launch succeeded, even when no thread can be started to
// reap it. Run in a forked child, whose exit code names the first check that failed.
TEST_F(PosixProcessTest, WithoutWaitingSucceedsWhenNoThreadCanReapTheChild) {
  const std::string script = WriteScript("bin/Downloader.exe", Recorder(), true);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);  // the child's deadline: SIGALRM ends it
    LeaveNoRoomForAThread();
    int code = 0;
    try {
      std::thread([] {}).join();
      code = 11;  // a thread started: the test would show nothing
    } catch (const std::system_error&) {
      code = PosixProcess(script, 0).Launch(false, "a", "") ? 0 : 12;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(WaitForFile(out_ + "/args")) << "the program did not run";
  EXPECT_EQ(Out("args"), "a\n");
}

}  // namespace
}  // namespace zarn
