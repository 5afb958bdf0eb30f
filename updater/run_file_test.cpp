/*
 * Tests RunFile::OpenBelow against a data folder of mode 0700 that holds bin/run, with a file
 * "outside" beside it. One case checks the reported path, and checks by inode that both
 * descriptors name the expected file and folder. The other case walks a table of names, each of
 * which must fail with one exact exception type.
 */
#include "updater/run_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <typeinfo>

#include "storage/file_exception.h"
#include "storage/testing/test_folder.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

class RunFileTest : public testing::Test {
 protected:
  RunFileTest() {
    fs::create_directories(data_ + "/bin");
    // 0700 lets the data folder pass the private-folder rule; "outside" can be reached only
    // through ".." or a link.
    chmod(data_.c_str(), 0700);
    folder_.WriteFile("data/bin/run", "#!/bin/sh\n");
    folder_.WriteFile("outside", "#!/bin/sh\n");
  }

  TestFolder folder_;
  ScopedTmpdir tmpdir_{folder_.path()};  // the data folder is a working folder
  const std::string data_ = folder_ / "data";
};

TEST_F(RunFileTest, OpensARegularFileBelowTheFolder) {
  // Backslashes and a "." component must still give the plain path.
  const RunFile file = RunFile::OpenBelow(data_, "bin\\.\\run");
  EXPECT_EQ(file.path(), data_ + "/bin/run");
  struct stat opened {
  }, expected{};
  ASSERT_EQ(fstat(file.file(), &opened), 0);
  ASSERT_EQ(stat((data_ + "/bin/run").c_str(), &expected), 0);
  EXPECT_EQ(opened.st_ino, expected.st_ino);
  // The folder descriptor must be bin, the file's own folder, not the data folder.
  ASSERT_EQ(fstat(file.folder().get(), &opened), 0);
  ASSERT_EQ(stat((data_ + "/bin").c_str(), &expected), 0);
  EXPECT_EQ(opened.st_ino, expected.st_ino);
}

// Only a regular file reached without a link, in a data folder that passes the rule, is
// ever opened; nothing that is not a file is waited for (a FIFO).
TEST_F(RunFileTest, RefusesWhatIsNotAPlainFileBelowAPrivateFolder) {
  fs::create_symlink(folder_ / "outside", data_ + "/link");
  // The folder link leads to the test folder, so "folder-link/outside" reaches the outside file
  // through a linked sub-folder.
  fs::create_directory_symlink(folder_.path(), data_ + "/folder-link");
  ASSERT_EQ(mkfifo((data_ + "/fifo").c_str(), 0600), 0);
  // Only the last case changes anything: it opens the data folder to 0777, so the private-folder
  // rule fails. That change stays, which is why the case must come last.
  const struct {
    const char* name;
    std::function<void()> change;
    const std::type_info& kind;
  } cases[] = {
      {"", [] {}, typeid(FileBadPathException)},
      {"missing", [] {}, typeid(FileBadPathException)},
      {"bin", [] {}, typeid(FileBadPathException)},
      {"fifo", [] {}, typeid(FileBadPathException)},
      {"../outside", [] {}, typeid(FileBadPathException)},
      {"link", [] {}, typeid(FileInaccessibleException)},
      {"folder-link/outside", [] {}, typeid(FileInaccessibleException)},
      {"bin/run", [&] { chmod(data_.c_str(), 0777); }, typeid(FileInaccessibleException)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    try {
      RunFile::OpenBelow(data_, c.name);
      ADD_FAILURE() << "opened";
    } catch (const FileException& e) {
      // typeid compares the exact dynamic type, so a subclass of the expected exception would fail
      // the check.
      EXPECT_EQ(typeid(e), c.kind);
    }
  }
}

}  // namespace
}  // namespace zarn
