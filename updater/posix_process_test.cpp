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
#include "testing/child_process.h"
#include "updater/run_file.h"
#include "updater/testing/no_room_for_threads.h"

namespace zarn {
namespace {

using namespace std::chrono_literals;

class PosixProcessTest : public testing::Test {
 protected:
  // A script that writes into out/ its name ("who", the `who` given here), its arguments
  // (one per line), its folder and its pid.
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
// it closes, nor far above. A script's interpreter gets nothing more.
TEST_F(PosixProcessTest, PassesNoDescriptorAboveStandardError) {
  const std::string script = WriteScript("bin/script", "#!" + Probe() + "\n", true);
  const int opened = open((folder_ / "leaked").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(opened, 0);
  const int leaked = fcntl(opened, F_DUPFD_CLOEXEC, 100);  // apart from the numbers below
  close(opened);
  std::string found;
  {
    DescriptorAt at3(3, leaked), at4(4, leaked), at5(5, leaked), at64(64, leaked);
    for (const std::string& program : {Probe(), script}) {
      EXPECT_TRUE(PosixProcess(program, 0).Launch(true, "", "")) << program;
      found += Lines(TakeReport(), "descriptors");
    }
  }
  close(leaked);
  EXPECT_EQ(found, "descriptors\ndescriptors\n");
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

// A script's interpreter starts as a start by path starts it: for each first line, what
// the interpreter (the probe) is handed, or that nothing starts, is what the kernel does
// when the script is started by its path from its folder (by env -C).
TEST_F(PosixProcessTest, StartsAScriptsInterpreterAsAStartByPathDoes) {
  const std::string probe = Probe();
  std::filesystem::create_directories(folder_ / "bin");
  std::filesystem::create_symlink(probe, folder_ / "bin/probe");
  const std::string script = folder_ / "bin/script";
  const struct {
    const char* name;
    std::string line;
    bool starts;
  } cases[] = {
      {"the interpreter alone", "#!" + probe + "\n", true},
      {"with its argument", "#! " + probe + "  -a  b \n", true},
      {"relative to the working folder", "#!probe x\n", true},
      {"a line the kernel refuses", "#!" + std::string(300, '/') + probe.substr(1) + "\n", false},
      {"a missing interpreter", "#!" + probe + "\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteScript("bin/script", c.line, true);
    ChildProcess by_path({"env", "-C", folder_ / "bin", "LAUNCH_PROBE_REPORT=" + report_, script,
                          "one", "two three"});
    ASSERT_TRUE(by_path.Wait(60s));
    const std::string expected = TakeReport();
    EXPECT_EQ(!expected.empty(), c.starts) << expected;

    EXPECT_EQ(PosixProcess(script, 0).Launch(true, "one \"two three\"", ""), c.starts);
    EXPECT_EQ(Lines(TakeReport(), "arg"), Lines(expected, "arg"));
  }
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
// RENAME_EXCHANGE) after the check gains nothing: a compiled program checked starts, in the
// folder checked, wherever they now are, told the path it was found by; a script, which its
// interpreter would open by that path, does not start at all.
TEST_F(PosixProcessTest, StartsTheCheckedFileWhateverIsExchangedAfterTheCheck) {
  ScopedTmpdir tmpdir(folder_.path());  // the data folder must be a working folder
  const std::string data = folder_ / "data";
  const std::string other = folder_ / "other";
  const struct {
    const char* name;
    bool compiled;
    const char* exchanged;  // below data and other
  } cases[] = {
      {"a program, its data folder exchanged", true, ""},
      {"a program, its own folder exchanged", true, "/bin"},
      {"a script, its data folder exchanged", false, ""},
      {"a script, its own folder exchanged", false, "/bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& path : {data, other, out_, report_}) std::filesystem::remove_all(path);
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    if (c.compiled) {
      Probe("data/bin/run");
    } else {
      WriteScript("data/bin/run", Recorder("checked"), true);
    }
    WriteScript("other/bin/run", Recorder("other"), true);

    PosixProcess process(RunFile::OpenBelow(data, "bin/run"), 0);
    ASSERT_EQ(renameat2(AT_FDCWD, (data + c.exchanged).c_str(), AT_FDCWD,
                        (other + c.exchanged).c_str(), RENAME_EXCHANGE),
              0);
    EXPECT_EQ(process.Launch(true, "", ""), c.compiled);
    EXPECT_FALSE(std::filesystem::exists(out_)) << Out("who") << " ran";
    const std::string report = TakeReport();
    EXPECT_EQ(Lines(report, "arg") + Lines(report, "cwd"),
              c.compiled ? "arg " + data + "/bin/run\ncwd " + other + "/bin\n" : "");
  }
}

// A file system mounted noexec refuses the program: it does not start, and the launch says
// so. Nothing needs /proc: a script starts where it is not mounted, as a compiled program
// does. Each case runs in a forked child, in a mount namespace of its own.
TEST_F(PosixProcessTest, StartsWithoutProcButNotFromANoexecFileSystem) {
  const std::string script = WriteScript("bin/script", Recorder(), true);
  const std::string noexec = folder_ / "noexec";
  std::filesystem::create_directories(noexec);
  const struct {
    const char* name;
    const char* mount_at;
    unsigned long flags;
    std::string program;
    bool starts;
  } cases[] = {
      {"noexec", noexec.c_str(), MS_NOEXEC, noexec + "/script", false},
      {"no /proc", "/proc", 0, script, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out_);
    const std::string result = RunInChild([&]() -> std::string {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
          mount("tmpfs", c.mount_at, "tmpfs", c.flags, nullptr) != 0) {
        return "skip: no mount namespace here";
      }
      if (c.program != script) {
        std::filesystem::copy_file(script, c.program);
        chmod(c.program.c_str(), 0700);
      }
      if (PosixProcess(c.program, 0).Launch(true, "", "") != c.starts) {
        return c.starts ? "did not start" : "launched";
      }
      const bool shell = PosixProcess("/bin/sh", 0).Launch(true, "-c \"exit 0\"", "");
      return shell ? "" : "/bin/sh did not start";
    });
    if (result.rfind("skip", 0) == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
    EXPECT_EQ(std::filesystem::exists(out_ + "/args"), c.starts);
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
