#include "storage/folder_descriptor.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "storage/file_exception.h"
#include "storage/testing/scoped_open_folder.h"
#include "storage/testing/test_folder.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

// Opens folders as the kernel does, but answers a walk of several names in one call with
// `error` (a kernel without openat2: ENOSYS), counting each such call in `asked`.
ScopedOpenFolder::Open RefusingOneCallWalks(int error, int* asked) {
  return [error, asked](OpenFolderFunction replaced, int folder, const char* path) {
    if (std::strchr(path, '/') == nullptr) return replaced(folder, path);
    ++*asked;
    errno = error;
    return -1;
  };
}

std::vector<std::string> Names(int count, const std::string& name) {
  return std::vector<std::string>(static_cast<std::size_t>(count), name);
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
  return path;
}

// The walk's folder is the one at the path: a file made through it shows there.
void ExpectReaches(const FolderDescriptor& walked, const TestFolder& root,
                   const std::vector<std::string>& names) {
  const int fd = openat(walked.get(), "marker", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  close(fd);
  // chdir name by name: the path is longer than one system call takes.
  const fs::path before = fs::current_path();
  fs::current_path(root.path());
  for (const std::string& name : names) fs::current_path(name);
  EXPECT_TRUE(fs::is_regular_file("marker"));
  fs::remove("marker");
  fs::current_path(before);
}

class FolderDescriptorTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) walk_.emplace(RefusingOneCallWalks(ENOSYS, &refused_));
  }
  int refused_ = 0;
  std::optional<ScopedOpenFolder> walk_;
  TestFolder root_;
};

INSTANTIATE_TEST_SUITE_P(Walks, FolderDescriptorTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "FolderByFolder" : "InOneCall";
                         });

// Wherever on a deep path a link (to a folder below the base that holds the rest of the
// path) or something other than a folder stands, the walk fails as Child does there.
TEST_P(FolderDescriptorTest, DescendantRefusesLinksAndNonFoldersAnywhere) {
  const std::string path = "a/b/c/d/e";
  const struct {
    const char* name;
    const char* link;  // in place of the folder, a link to the same path below "other"
    const char* file;  // a file in place of the folder
    bool inaccessible;
  } cases[] = {
      {"link first", "a", nullptr, true},         {"link between", "a/b/c", nullptr, true},
      {"link last", "a/b/c/d/e", nullptr, true},  {"file between", nullptr, "a/b/c", false},
      {"file last", nullptr, "a/b/c/d/e", false},
  };
  for (const auto& c : cases) {
    for (const bool create : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (create ? ", creating" : ""));
      TestFolder root;
      fs::create_directories(root / "a/b/c/d");
      fs::create_directories(root / "other/a/b/c/d/e");
      const std::string planted = c.link ? c.link : c.file;
      fs::remove_all(root / planted);
      if (c.link) {
        // Relative, so that it leads to a folder below the walk's base.
        std::string target = "other/" + planted;
        for (char letter : planted) {
          if (letter == '/') target = "../" + target;
        }
        fs::create_directory_symlink(target, root / planted);
      }
      if (c.file) root.WriteFile(planted, "x");
      const FolderDescriptor base = FolderDescriptor::Open(root.path());
      if (c.inaccessible) {
        EXPECT_THROW(base.Descendant(path, create, 0777), FileInaccessibleException);
      } else {
        EXPECT_THROW(base.Descendant(path, create, 0777), FileBadPathException);
      }
    }
  }
}

// Paths longer than one system call takes, folders made below the deepest that exists,
// a missing folder when none may be made, and paths that would leave the folder.
TEST_P(FolderDescriptorTest, DescendantWalksAndMakesFoldersAtAnyDepth) {
  const std::vector<std::string> longest = Names(3000, "dd");  // 8 999 bytes
  const FolderDescriptor base = FolderDescriptor::Open(root_.path());
  EXPECT_THROW(base.Descendant(JoinNames(longest), false, 0777), FileBadPathException);
  EXPECT_FALSE(fs::exists(root_ / "dd"));

  fs::create_directories(root_ / JoinNames(Names(700, "dd")));
  ExpectReaches(base.Descendant(JoinNames(longest), true, 0777), root_, longest);
  ExpectReaches(base.Descendant(JoinNames(longest), false, 0777), root_, longest);
  std::vector<std::string> deeper = longest;
  deeper.push_back("new");
  ExpectReaches(base.Descendant(JoinNames(deeper), true, 0777), root_, deeper);
  deeper.push_back(std::string(255, 'n'));  // the longest name a folder may have
  ExpectReaches(base.Descendant(JoinNames(deeper), true, 0777), root_, deeper);
  ExpectReaches(base.Descendant("x", true, 0777), root_, {"x"});
  ExpectReaches(base.Descendant("", false, 0777), root_, {});
  for (const char* path : {"/x", "..", "../x", "x/..", "x/../x"}) {
    EXPECT_THROW(base.Descendant(path, true, 0777), FileBadPathException) << path;
  }
}

// A walk of several names in one call that is refused, by a kernel without openat2
// (ENOSYS) or by a seccomp filter that does not know the call (EPERM), is asked once a
// process: every later walk goes folder by folder at once, and still reaches its folder.
TEST(FolderDescriptorRefusalTest, ARefusedOneCallWalkIsAskedOnceAProcess) {
  for (const int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(std::strerror(error));
    TestFolder root;
    const FolderDescriptor base = FolderDescriptor::Open(root.path());
    int asked = 0;
    const ScopedOpenFolder refused(RefusingOneCallWalks(error, &asked));
    ExpectReaches(base.Descendant("a/b/c", true, 0777), root, {"a", "b", "c"});
    ExpectReaches(base.Descendant("a/b/c", false, 0777), root, {"a", "b", "c"});
    ExpectReaches(base.Descendant("a/b/c/d", true, 0777), root, {"a", "b", "c", "d"});
    EXPECT_EQ(asked, 1);
  }
}

}  // namespace
}  // namespace zarn
