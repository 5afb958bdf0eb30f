#include "storage/path_helpers.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <tuple>
#include <vector>

#include "storage/folder_descriptor.h"
#include "storage/private_folder.h"

namespace zarn {
namespace {

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string MakeAbsolute(const std::string& path) {
  if (IsAbsolute(path)) return path;
  return JoinPath(std::filesystem::current_path().string(), path);
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::optional<std::string> OptionalVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::string Variable(const char* name) { return OptionalVariable(name).value_or(""); }

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The home folder of this user in the password database; "" when it has no entry.
std::string PasswordDatabaseHome() {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  int error;
  while ((error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return error == 0 && found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "";
}

// HOME when it is absolute, else the password database's home; "" when that is no folder.
std::string HomeFolder() {
  std::string home = Variable("HOME");
  if (!IsAbsolute(home)) home = PasswordDatabaseHome();
  return IsAbsolute(home) && IsFolder(home) ? WithoutTrailingSlashes(home) : "";
}

// The user's cache folder: XDG_CACHE_HOME when it is absolute, else .cache in the home
// folder; "" for a user without a home folder.
std::string CacheFolder() {
  const std::string cache = Variable("XDG_CACHE_HOME");
  if (IsAbsolute(cache)) return WithoutTrailingSlashes(cache);
  const std::string home = HomeFolder();
  return home.empty() ? "" : JoinPath(home, ".cache");
}

// Whether the cache folder `cache` is the user's base: it passes the rule of the folders
// above the working folders, made 0700 with its missing parents where missing; or it is
// there but fails that rule, and is then refused when the working folders are opened, not
// passed over for another folder. False when it is missing and cannot be made (a home of
// root's, HOME=/ for a user the password database does not know).
bool IsUsableCacheFolder(const std::string& cache) {
  try {
    OpenSharedFolder(cache, true);
    return true;
  } catch (...) {
    struct stat status {};
    return lstat(cache.c_str(), &status) == 0;
  }
}

// TMPDIR when it is an absolute path to a folder; else the user's cache folder; else /tmp.
std::string BaseFolder() {
  // A relative TMPDIR would put the working folders below whatever folder the program
  // was started from, which may belong to someone else.
  const std::string tmpdir = Variable("TMPDIR");
  if (IsAbsolute(tmpdir) && IsFolder(tmpdir)) return WithoutTrailingSlashes(tmpdir);
  const std::string cache = CacheFolder();
  return !cache.empty() && IsUsableCacheFolder(cache) ? cache : "/tmp";
}

// Whether others may make entries in the folder, as in /tmp (1777). A folder others may
// write without the sticky bit fails the rule of the folders above the working folders.
bool IsShared(const struct stat& status) {
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) != 0;
}

// Whether `name` in `parent` is a folder of this user's that nobody else may write, made
// 0700 first when `create` and missing. A link, a FIFO or a file there is only looked at.
bool IsOwnFolder(const FolderDescriptor& parent, const std::string& name, bool create) {
  try {
    const FolderDescriptor folder = parent.Child(name, create, 0700);
    struct stat status {};
    return fstat(folder.get(), &status) == 0 && status.st_uid == geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  } catch (...) {
    return false;
  }
}

// A folder made now in `parent` under `prefix` and a random suffix, 0700, as mkdtemp makes
// one, but below the folder walked; "" when none could be made.
std::string MakeFreshFolder(const FolderDescriptor& parent, const std::string& prefix) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + '-';
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    if (mkdirat(parent.get(), name.c_str(), 0700) == 0) {
      return IsOwnFolder(parent, name, false) ? name : "";
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

// `base`, or below a shared `base` the folder of this user's own: user-<uid>, the same
// for every run, so that no user locks another out by running first. When someone else
// holds that name, a fresh folder for this run; nothing of theirs is used. A base that
// fails the rule is returned as it is, to be refused when the working folders are opened.
std::string OwnFolderBelow(const std::string& base) {
  try {
    const FolderDescriptor folder = OpenSharedFolder(base, false);
    struct stat status {};
    if (fstat(folder.get(), &status) != 0 || !IsShared(status)) return base;
    const std::string name = "user-" + std::to_string(geteuid());
    if (IsOwnFolder(folder, name, true)) return JoinPath(base, name);
    const std::string fresh = MakeFreshFolder(folder, name);
    return JoinPath(base, fresh.empty() ? name : fresh);
  } catch (...) {
    return base;
  }
}

}  // namespace

std::string JoinPath(const std::string& a, const std::string& b) {
  if (b.empty()) return a;
  if (a.empty() || a.back() == '/' || b.front() == '/') return a + b;
  return a + '/' + b;
}

std::string ResolvePath(const std::string& base, const std::string& relative) {
  if (IsAbsolute(relative)) return relative;
  return JoinPath(MakeAbsolute(base), relative);
}

std::string GetTempFolder() {
  // A fresh folder differs from run to run, and the callers (the settings, the log, the
  // stored transfers) each ask: for the same environment they all get the same folder.
  using Inputs = std::tuple<std::optional<std::string>, std::optional<std::string>,
                            std::optional<std::string>, uid_t>;
  static std::mutex* const mutex = new std::mutex;
  static auto* const chosen = new std::map<Inputs, std::string>;
  try {
    const Inputs inputs(OptionalVariable("TMPDIR"), OptionalVariable("XDG_CACHE_HOME"),
                        OptionalVariable("HOME"), geteuid());
    std::lock_guard<std::mutex> lock(*mutex);
    auto it = chosen->find(inputs);
    if (it == chosen->end()) it = chosen->emplace(inputs, OwnFolderBelow(BaseFolder())).first;
    return it->second;
  } catch (...) {
    return "/tmp";  // out of memory
  }
}

std::string GetPathExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return "";
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

}  // namespace zarn
