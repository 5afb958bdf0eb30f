#include "storage/path_helpers.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "storage/folder_descriptor.h"
#include "storage/private_folder.h"
#include "storage/testing/in_child.h"
#include "storage/testing/scoped_open_folder.h"
#include "storage/testing/test_folder.h"

namespace zarn {
namespace {

TEST(PathHelpersTest, JoinPath) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {
      {"/dir", "file.txt", "/dir/file.txt"},
      {"/dir/", "sub/file", "/dir/sub/file"},  // no doubled separator
      {"", "file", "file"},
      {"dir", "", "dir"},          // no trailing separator
      {"dir", "/abs", "dir/abs"},  // an absolute second part is appended as it stands
      {"a\\b", "c", "a\\b/c"},     // '\' is an ordinary character here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
  }
}

TEST(PathHelpersTest, ResolvePath) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string base;
    std::string relative;
    std::string resolved;
  } cases[] = {
      {"/base", "/x", "/x"},
      {"/base", "x/y", "/base/x/y"},
      {"/base", "", "/base"},
      {"/base/", "x", "/base/x"},
      // A relative or empty base is resolved against the current folder.
      {"rel", "x", cwd + "/rel/x"},
      {"", "x", cwd + "/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePath(c.base, c.relative), c.resolved) << c.base << " + " << c.relative;
  }
}

TEST(PathHelpersTest, GetPathExtension) {
  struct Case {
    const char* path;
    const char* extension;
  } cases[] = {
      {"setup.EXE", ".EXE"},
      {"archive.tar.gz", ".gz"},
      {"/a/dir.d/name", ""},
      {"name", ""},
      {".", ""},
      {"/x/..", ""},
      {".exe", ".exe"},
      {"run.", "."},
      {"a/b/setup.msi", ".msi"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPathExtension(c.path), c.extension) << c.path;
  }
}

void MakeFolder(const std::string& path, mode_t mode, uid_t owner = 0) {
  ASSERT_TRUE(std::filesystem::create_directory(path)) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  if (owner != 0) {
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
  }
}

// "" when `path` is a folder of `owner` with mode 0700, else what it is.
std::string CheckOwnFolder(const std::string& path, uid_t owner) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return path + " is missing";
  if (!S_ISDIR(status.st_mode) || status.st_uid != owner || (status.st_mode & 07777) != 0700) {
    return path + " is of " + std::to_string(status.st_uid) + " with mode " +
           std::to_string(status.st_mode);
  }
  return "";
}

// The working folders' base is the user's own: TMPDIR only when it is an absolute path to a
// folder, never "" nor relative, which would put them below whatever folder the program was
// started from; else the user's cache folder, made 0700 with its missing parents. Below a
// folder others may write with the sticky bit, the user's folder of their own.
TEST(PathHelpersTest, GetTempFolderIsTmpdirOrTheUsersCacheFolder) {
  TestFolder folder;
  folder.WriteFile("plain", "x");
  std::filesystem::create_directory_symlink(folder.path(), folder / "link");
  std::filesystem::create_directory(folder / "home");
  MakeFolder(folder / "sticky", 01777);
  MakeFolder(folder / "sticky-group", 01770);
  // A group that is not the owner's private one makes it shared; only root can hand it over.
  const bool shared_group =
      geteuid() == 0 && chown((folder / "sticky-group").c_str(), -1, 65534) == 0;
  MakeFolder(folder / "open", 0777);
  const std::string home = folder / "home";
  const std::string cache = home + "/.cache";
  const std::string own = "/user-" + std::to_string(geteuid());
  const std::optional<std::string> unset;
  const struct {
    std::optional<std::string> tmpdir;
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> home;
    std::string expected;
    std::vector<std::string> made;  // 0700 folders of this user's afterwards
  } cases[] = {
      {folder.path(), unset, home, folder.path(), {}},
      {folder.path() + "//", unset, home, folder.path(), {}},
      {folder / "link", unset, home, folder / "link", {}},
      {folder / "missing", unset, home, cache, {cache}},
      {folder / "plain", unset, home, cache, {cache}},
      {".", unset, home, cache, {cache}},
      {"relative/sub", unset, home, cache, {cache}},
      {"", unset, home, cache, {cache}},
      {unset, unset, home, cache, {cache}},
      {unset, unset, home + "/", cache, {cache}},
      {unset, folder / "cache/", home, folder / "cache", {folder / "cache"}},
      {unset,
       folder / "a/b/c",
       home,
       folder / "a/b/c",
       {folder / "a", folder / "a/b", folder / "a/b/c"}},
      {unset, "", home, cache, {cache}},
      {unset, "relative", home, cache, {cache}},
      {unset, folder / "cache", folder / "missing", folder / "cache", {folder / "cache"}},
      {folder / "sticky", unset, home, folder / "sticky" + own, {folder / "sticky" + own}},
      {folder / "sticky-group", unset, home,
       shared_group ? folder / "sticky-group" + own : folder / "sticky-group",
       shared_group ? std::vector<std::string>{folder / "sticky-group" + own}
                    : std::vector<std::string>{}},
      {unset, folder / "sticky", home, folder / "sticky" + own, {}},
      // Passed over for the next that passes the rule: nothing is made in it.
      {folder / "open", unset, home, cache, {cache}},
  };
  for (const auto& c : cases) {
    const std::string trace = "TMPDIR=" + c.tmpdir.value_or("(unset)") +
                              " XDG_CACHE_HOME=" + c.xdg_cache_home.value_or("(unset)") +
                              " HOME=" + c.home.value_or("(unset)");
    ScopedVariable tmpdir("TMPDIR", c.tmpdir);
    ScopedVariable xdg_cache_home("XDG_CACHE_HOME", c.xdg_cache_home);
    ScopedVariable home_variable("HOME", c.home);
    EXPECT_EQ(GetTempFolder(), c.expected) << trace;
    for (const std::string& made : c.made) EXPECT_EQ(CheckOwnFolder(made, geteuid()), "") << trace;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder / "open"));
}

// The type, owner and mode of `path` itself, and a file's content.
std::string Describe(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return "missing";
  std::string description = std::to_string(status.st_uid) + " " + std::to_string(status.st_mode);
  if (S_ISREG(status.st_mode)) {
    std::ifstream in(path);
    description += " " + std::string(std::istreambuf_iterator<char>(in), {});
  }
  if (S_ISDIR(status.st_mode) && !std::filesystem::is_empty(path)) description += " not empty";
  return description;
}

// Without a usable HOME, the home folder is the password database's.
// Users with the ids of root's test, in a child: kUnknown has no password entry, as
// `docker run --user 12345` gives; kOther plants what another user could.
constexpr uid_t kUnknown = 4242;
constexpr uid_t kOther = 4343;

// Without a usable HOME, the home folder is the password database's, and its cache folder
// is made there. As root, in a child that shows a database of the test's own, whose user
// has a home in the test's folder.
TEST(PathHelpersTest, GetTempFolderFindsTheHomeFolderInThePasswordDatabase) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to show a password database of its own";
  if (access("/var/run/nscd/socket", F_OK) == 0) GTEST_SKIP() << "nscd answers account lookups";
  TestFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string home = folder / "home";
  MakeFolder(home, 0700, kUnknown);
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/sh\nzarn-user:x:4242:4242::" + home + ":/bin/sh\n";
  std::string unavailable;
  for (const std::optional<std::string>& variable :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative")}) {
    std::filesystem::remove_all(home + "/.cache");
    const std::string result = RunInChild([&]() -> std::string {
      const std::string failed = ShowFileAt("/etc/passwd", passwd);
      if (!failed.empty()) return "unavailable: " + failed;
      const std::string became = BecomeUser(kUnknown);
      if (!became.empty()) return became;
      unsetenv("TMPDIR");
      unsetenv("XDG_CACHE_HOME");
      if (variable) {
        setenv("HOME", variable->c_str(), 1);
      } else {
        unsetenv("HOME");
      }
      const std::string temp = GetTempFolder();
      if (temp != home + "/.cache") return "the temporary folder is " + temp;
      return CheckOwnFolder(temp, kUnknown);
    });
    if (result.rfind("unavailable: ", 0) == 0) {
      unavailable = result;
      break;
    }
    EXPECT_EQ(result, "") << "HOME=" << variable.value_or("(unset)");
  }
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

// The base is the first of TMPDIR, the cache folder and /tmp (with the user's folder in
// it) that passes the rule and holds the product's folder: a cache folder that is missing
// and cannot be made, or is there but anyone else's, is passed over, and so is a TMPDIR
// that fails the rule, as libpam-tmpdir's (/tmp/user/<uid> below a 0711 folder of root's)
// does in a sandbox where /tmp/user could be anyone's, and a cache folder where the
// product's folder cannot be made or written (a home bound read-only, as
// ProtectHome=read-only does) or is root's or a file; nothing is made in root's. Where
// the user shows as the overflow id, as in a namespace without a map, nothing counts as
// the user's own and nothing is made. As a user the password database does not know, with
// a /tmp of the test's own.
TEST(PathHelpersTest, TheBaseIsTheFirstFolderThatPassesTheRule) {
  if (geteuid() != 0 || getpwuid(kUnknown) != nullptr) {
    GTEST_SKIP() << "needs root and a user without a password entry";
  }
  TestFolder folder;
  const std::string tmp = folder / "tmp";  // /tmp in the child; the homes are in it
  MakeFolder(tmp, 01777);
  MakeFolder(tmp + "/service", 0755);  // a home of root's, as service accounts have
  MakeFolder(tmp + "/home", 0700, kUnknown);
  MakeFolder(tmp + "/taken", 0755);
  MakeFolder(tmp + "/taken/.cache", 0700, kOther);
  MakeFolder(tmp + "/linked", 0755);
  MakeFolder(tmp + "/theirs", 0700, kOther);
  std::filesystem::create_directory_symlink("/tmp/theirs", tmp + "/linked/.cache");
  ASSERT_EQ(lchown((tmp + "/linked/.cache").c_str(), kOther, kOther), 0);
  MakeFolder(tmp + "/sudoed", 0700, kUnknown);
  MakeFolder(tmp + "/sudoed/.cache", 0755);  // left by sudo -E
  MakeFolder(tmp + "/user", 0711);
  MakeFolder(tmp + "/user/4242", 0700, kUnknown);
  MakeFolder(tmp + "/sticky", 01777, kOther);
  const std::string own = "/tmp/user-" + std::to_string(kUnknown);
  const std::optional<std::string> unset;
  const std::optional<std::string> home("/tmp/home");
  enum Sandbox { kNone, kMapped, kUnmapped, kReadOnlyHome };
  // What /tmp/home/.cache holds before the run.
  enum Cache { kNoCache, kEmptyCache, kProductInCache, kRootsProductInCache, kFileInCache };
  const std::string product = tmp + "/home/.cache/" + kProductFolder;
  const std::string maker = product.substr(0, product.rfind('/'));
  const struct {
    std::optional<std::string> tmpdir;
    std::optional<std::string> home;
    std::optional<std::string> xdg_cache_home;
    Sandbox sandbox;
    std::string expected;
    Cache cache = kNoCache;
  } cases[] = {
      {unset, unset, unset, kNone, own},
      {unset, std::string("/"), unset, kNone, own},
      {unset, std::string("/tmp/service"), unset, kNone, own},
      {unset, std::string("/tmp/missing"), unset, kNone, own},
      {unset, unset, std::string("/tmp/service/a/b"), kNone, own},
      {unset, home, unset, kNone, "/tmp/home/.cache"},
      {unset, std::string("/tmp/taken"), unset, kNone, own},
      {unset, std::string("/tmp/linked"), unset, kNone, own},
      {unset, std::string("/tmp/sudoed"), unset, kNone, own},
      {std::string("/tmp/user/4242"), home, unset, kNone, "/tmp/user/4242"},
      {std::string("/tmp/user/4242"), home, unset, kMapped, "/tmp/home/.cache"},
      {std::string("/tmp/sticky"), home, unset, kUnmapped, "/tmp/sticky"},
      {unset, home, unset, kUnmapped, "/tmp/home/.cache"},
      {unset, home, unset, kNone, "/tmp/home/.cache", kProductInCache},
      {unset, home, unset, kReadOnlyHome, own, kEmptyCache},
      {unset, home, unset, kReadOnlyHome, own, kProductInCache},
      {unset, home, unset, kReadOnlyHome, own},
      {unset, home, unset, kNone, own, kRootsProductInCache},
      {unset, home, unset, kNone, own, kFileInCache},
  };
  std::string unavailable;
  for (const auto& c : cases) {
    const std::string trace =
        "TMPDIR=" + c.tmpdir.value_or("(unset)") + " HOME=" + c.home.value_or("(unset)") +
        " XDG_CACHE_HOME=" + c.xdg_cache_home.value_or("(unset)") + " sandbox " +
        std::to_string(c.sandbox) + " cache " + std::to_string(c.cache);
    std::filesystem::remove_all(tmp + own.substr(4));
    std::filesystem::remove_all(tmp + "/home/.cache");
    if (c.cache != kNoCache) MakeFolder(tmp + "/home/.cache", 0700, kUnknown);
    if (c.cache == kProductInCache) {
      MakeFolder(maker, 0700, kUnknown);
      MakeFolder(product, 0700, kUnknown);
    }
    if (c.cache == kRootsProductInCache) MakeFolder(maker, 0755);
    if (c.cache == kFileInCache) std::ofstream(maker) << "x";
    const std::string before = Describe(maker);
    const std::string result = RunInChild([&]() -> std::string {
      std::string failed = UseAsTmp(tmp);
      if (failed.empty() && c.sandbox == kReadOnlyHome) failed = ShowReadOnly("/tmp/home");
      if (!failed.empty()) return "unavailable: " + failed;
      failed = BecomeUser(kUnknown);
      if (failed.empty() && c.sandbox == kMapped) failed = EnterUserNamespace();
      if (failed.empty() && c.sandbox == kUnmapped) failed = EnterUnmappedUserNamespace();
      if (!failed.empty()) return c.sandbox == kNone ? failed : "unavailable: " + failed;
      for (const auto& [name, value] : {std::pair("TMPDIR", c.tmpdir), std::pair("HOME", c.home),
                                        std::pair("XDG_CACHE_HOME", c.xdg_cache_home)}) {
        if (value) {
          setenv(name, value->c_str(), 1);
        } else {
          unsetenv(name);
        }
      }
      const std::string temp = GetTempFolder();
      if (temp != c.expected) return "the temporary folder is " + temp;
      const std::string made = JoinPath(temp, "Maker");
      try {
        CreatePrivateFolder(made);
        if (c.sandbox == kUnmapped) return "made " + made;
      } catch (const std::exception& e) {
        if (c.sandbox != kUnmapped) return "making " + made + ": " + e.what();
      }
      if (c.sandbox == kUnmapped && c.home && std::filesystem::exists(*c.home + "/.cache")) {
        return "the cache folder was made";
      }
      return temp == own ? CheckOwnFolder(own, kUnknown) : "";
    });
    if (result.rfind("unavailable: ", 0) == 0) {
      unavailable = result;
      continue;
    }
    EXPECT_EQ(result, "") << trace;
    if (c.cache == kRootsProductInCache || c.cache == kFileInCache) {
      EXPECT_EQ(Describe(maker), before) << trace;
    }
  }
  for (const char* untouched : {"/service", "/theirs", "/sudoed/.cache", "/sticky"}) {
    EXPECT_TRUE(std::filesystem::is_empty(tmp + untouched)) << untouched << " was written";
  }
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

// The temporary folder of `user` as a child finds it twice, the working folders made in
// it; what went wrong instead when something did.
std::string TempFolderAs(uid_t user) {
  return RunInChild([user]() -> std::string {
    const std::string failed = BecomeUser(user);
    if (!failed.empty()) return failed;
    const std::string temp = GetTempFolder();
    if (GetTempFolder() != temp) return "the second call gave another folder than " + temp;
    const std::string checked = CheckOwnFolder(temp, user);
    if (!checked.empty()) return checked;
    CreatePrivateFolder(JoinPath(temp, "Maker/Product"));
    return temp;
  });
}

// Two users with the same shared TMPDIR (as TMPDIR=/tmp) each get a folder of their own,
// the same for every run, so that the first to run locks nobody out. Whatever someone else
// put at a user's name, or anything of the user's that others may write, is neither used
// nor changed, nor opened but to be walked (a FIFO must not block): the user then works in
// the first by name of the folders of their own that an earlier run made beside it, or in
// a fresh one, the same for every caller in the process and, once made, for every later
// run. A folder of anyone else's, or one that fails the rule, is no earlier run's.
TEST(PathHelpersTest, InASharedTemporaryFolderEveryUserHasAFolderOfTheirOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become two users";
  TestFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string shared = folder / "shared";
  ScopedVariable tmpdir("TMPDIR", shared);
  const auto own = [&](uid_t user) { return shared + "/user-" + std::to_string(user); };
  MakeFolder(shared, 01777);
  for (int run = 0; run < 2; ++run) {
    for (uid_t user : {kUnknown, kOther}) EXPECT_EQ(TempFolderAs(user), own(user)) << run;
  }

  const std::string planted = own(kUnknown);
  const std::string earlier = planted + "-000000";  // before any name mkdtemp makes
  const std::string product(kProductFolder);
  const std::string theirs = shared + "/theirs";
  const struct {
    const char* name;
    std::function<void()> plant;
    bool takes_earlier = false;
  } cases[] = {
      {"a folder", [&] { MakeFolder(planted, 0700, kOther); }},
      {"a folder everyone may write", [&] { MakeFolder(planted, 0777, kOther); }},
      {"a link to a folder of theirs",
       [&] {
         std::filesystem::create_directory_symlink(theirs, planted);
         ASSERT_EQ(lchown(planted.c_str(), kOther, kOther), 0);
       }},
      {"a link to a folder of the user's",
       [&] {
         MakeFolder(shared + "/mine", 0700, kUnknown);
         std::filesystem::create_directory_symlink(shared + "/mine", planted);
         ASSERT_EQ(lchown(planted.c_str(), kOther, kOther), 0);
       }},
      {"a FIFO",
       [&] {
         ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
         ASSERT_EQ(chown(planted.c_str(), kOther, kOther), 0);
       }},
      {"a file",
       [&] {
         std::ofstream(planted) << "x";
         ASSERT_EQ(chown(planted.c_str(), kOther, kOther), 0);
       }},
      {"a folder of the user's that a shared group may write",
       [&] {
         MakeFolder(planted, 0770, kUnknown);
         ASSERT_EQ(chown(planted.c_str(), kUnknown, 65534), 0);
       }},
      {"a folder, and an earlier run's folder of the user's",
       [&] {
         MakeFolder(planted, 0700, kOther);
         MakeFolder(earlier, 0700, kUnknown);
       },
       true},
      {"a folder, and another user's folder where an earlier run's would be, open to all",
       [&] {
         MakeFolder(planted, 0700, kOther);
         MakeFolder(earlier, 0777, kOther);
       }},
      {"a folder, and a folder of the user's where an earlier run's would be that everyone "
       "may write",
       [&] {
         MakeFolder(planted, 0700, kOther);
         MakeFolder(earlier, 0777, kUnknown);
       }},
      {"a folder, and an earlier run's folder of the user's where root's holds the product's",
       [&] {
         MakeFolder(planted, 0700, kOther);
         MakeFolder(earlier, 0700, kUnknown);
         MakeFolder(earlier + "/" + product.substr(0, product.find('/')), 0755);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(shared);
    MakeFolder(shared, 01777);
    MakeFolder(theirs, 0777, kOther);
    c.plant();
    const std::string before = Describe(planted);
    const std::string before_earlier = Describe(earlier);
    const std::string temp = TempFolderAs(kUnknown);
    if (c.takes_earlier) {
      EXPECT_EQ(temp, earlier);
    } else {
      EXPECT_TRUE(std::regex_match(temp, std::regex(planted + "-[A-Za-z0-9]{6}"))) << temp;
      EXPECT_NE(temp, earlier);
      EXPECT_EQ(Describe(earlier), before_earlier);
    }
    EXPECT_EQ(TempFolderAs(kUnknown), temp) << "a later run works in another folder";
    EXPECT_EQ(Describe(planted), before);
    EXPECT_TRUE(std::filesystem::is_empty(theirs));
  }
}

// Another user who holds the user's name in a shared folder may fill it with names that
// sort before any the user's runs made: each costs the search a look at its owner, and
// none is opened, however many there are.
TEST(PathHelpersTest, NamesOfAnyoneElseInASharedFolderOpenNoFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's folders";
  TestFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string shared = folder / "shared";
  ScopedVariable tmpdir("TMPDIR", shared);
  const std::string name = "user-" + std::to_string(kUnknown);
  std::vector<std::string> opens;
  for (const int planted : {0, 500}) {
    std::filesystem::remove_all(shared);
    MakeFolder(shared, 01777);
    MakeFolder(shared + "/" + name, 0700, kOther);
    for (int i = 0; i < planted; ++i) {
      MakeFolder(shared + "/" + name + "-" + std::string(6 - std::to_string(i).size(), '0') +
                     std::to_string(i),
                 0700, kOther);
    }
    opens.push_back(RunInChild([]() -> std::string {
      const std::string failed = BecomeUser(kUnknown);
      if (!failed.empty()) return failed;
      int count = 0;
      std::string temp;
      {
        const ScopedOpenFolder counting(
            [&count](OpenFolderFunction replaced, int at, const char* path) {
              ++count;
              return replaced(at, path);
            });
        temp = GetTempFolder();
      }
      const std::string checked = CheckOwnFolder(temp, kUnknown);
      return checked.empty() ? std::to_string(count) + " opens" : checked;
    }));
  }
  EXPECT_EQ(opens[0], opens[1]) << "with no name planted, and with 500";
}

}  // namespace
}  // namespace zarn
