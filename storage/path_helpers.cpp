#include "storage/path_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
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

// Whether this process may make entries in `folder`: a read-only mount shows here rather
// than at the first file. A call the kernel or a filter refuses tells nothing.
bool MayWrite(const FolderDescriptor& folder) {
  if (faccessat(folder.get(), "", W_OK, AT_EMPTY_PATH | AT_EACCESS) == 0) return true;
  return errno != EACCES && errno != EROFS;
}

// Whether the product's folder below the base `base` passes the rule, made when missing,
// and may be written.
bool HoldsProductFolder(FolderDescriptor base) {
  try {
    return MayWrite(OpenPrivateFolderIn(std::move(base), kProductFolder, true));
  } catch (...) {
    return false;
  }
}

// Whether `name` in `parent` is a base: a folder of this user's own, made 0700 first when
// `create` and missing, that holds the product's folder. A link, a FIFO or a file there is
// only looked at.
bool IsBaseIn(const FolderDescriptor& parent, const std::string& name, bool create) {
  try {
    FolderDescriptor folder = parent.Child(name, create, 0700);
    return IsOwnFolder(folder) && HoldsProductFolder(std::move(folder));
  } catch (...) {
    return false;
  }
}

// The folders `prefix`XXXXXX in `parent` that look like this user's, by name; empty when
// the folder cannot be listed. Anyone may fill a shared folder with such names: those of
// anyone else cost one fstatat each and are not kept.
std::vector<std::string> OwnNamesIn(const FolderDescriptor& parent, const std::string& prefix) {
  std::vector<std::string> names;
  const int fd = openat(parent.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const listing = fd < 0 ? nullptr : fdopendir(fd);
  if (listing == nullptr) {
    if (fd >= 0) close(fd);
    return names;
  }
  const uid_t user = geteuid();
  while (const dirent* entry = readdir(listing)) {
    struct stat status {};
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 &&
        fstatat(parent.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == user) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// In the shared folder `shared` at `path`, the base of this user's own: user-<uid>, the
// same for every run, so that no user locks another out by running first. Where that
// fails, the first by name of the folders user-<uid>-XXXXXX that an earlier run made, or a
// fresh one; nothing of anyone else's is used or changed. The chain to `path` passed the
// rule, so that the path leads where `shared` is.
std::optional<std::string> OwnFolderIn(const FolderDescriptor& shared, const std::string& path) {
  const std::string name = "user-" + std::to_string(geteuid());
  if (IsBaseIn(shared, name, true)) return JoinPath(path, name);
  for (const std::string& earlier : OwnNamesIn(shared, name + '-')) {
    if (IsBaseIn(shared, earlier, false)) return JoinPath(path, earlier);
  }
  std::string fresh = JoinPath(path, name + "-XXXXXX");
  if (mkdtemp(fresh.data()) == nullptr) return std::nullopt;
  if (!IsBaseIn(shared, fresh.substr(fresh.rfind('/') + 1), false)) return std::nullopt;
  return fresh;
}

// `path` when it is a base: a folder of this user's own on a way that passes the rule,
// made 0700 with its missing parents when `create`, that holds the product's folder; in a
// folder that others share under the sticky bit, this user's base in it; nullopt when
// neither.
std::optional<std::string> UsableBase(const std::string& path, bool create) {
  try {
    FolderDescriptor folder = OpenSharedFolder(path, create);
    if (IsOwnFolder(folder)) {
      return HoldsProductFolder(std::move(folder)) ? std::optional<std::string>(path)
                                                   : std::nullopt;
    }
    if (IsStickyShared(folder)) return OwnFolderIn(folder, path);
  } catch (...) {
  }
  return std::nullopt;
}

// The first usable of TMPDIR when it is absolute, the user's cache folder, made when
// missing, and /tmp; the first of them when none is, to be refused when the working
// folders are opened. Nothing is made where this process cannot tell its own folders.
std::string BaseFolder() {
  // A relative TMPDIR would put the working folders below whatever folder the program
  // was started from, which may belong to someone else.
  std::vector<std::pair<std::string, bool>> candidates;
  const std::string tmpdir = Variable("TMPDIR");
  if (IsAbsolute(tmpdir)) candidates.emplace_back(WithoutTrailingSlashes(tmpdir), false);
  const std::string cache = CacheFolder();
  if (!cache.empty()) candidates.emplace_back(cache, true);
  candidates.emplace_back("/tmp", false);
  if (CanTellOwnFolders()) {
    for (const auto& [path, create] : candidates) {
      if (const std::optional<std::string> base = UsableBase(path, create)) return *base;
    }
  }
  return candidates.front().first;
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
    if (it == chosen->end()) it = chosen->emplace(inputs, BaseFolder()).first;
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
