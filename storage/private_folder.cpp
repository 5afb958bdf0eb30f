#include "storage/private_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "storage/file_error.h"
#include "storage/file_exception.h"
#include "storage/path_helpers.h"

namespace zarn {
namespace {

// The kernel's own bound on the links followed in one path.
constexpr int kMaxLinks = 40;
// Room for an access ACL: the kernel keeps none larger.
constexpr std::size_t kAclBuffer = 1 << 16;
// Room for an account entry: enough for an ordinary one, doubled for a group of thousands
// of members up to the bound. Past it an entry cannot be read, and counts as another member.
constexpr std::size_t kEntryBuffer = 1 << 16;
constexpr std::size_t kMaxEntryBuffer = 1 << 22;
constexpr char kOverflowUidFile[] = "/proc/sys/kernel/overflowuid";

// The number that the file `path` begins with; nullopt when it cannot be read.
std::optional<unsigned long> ReadNumber(const char* path) {
  std::ifstream file(path);
  unsigned long number = 0;
  if (!(file >> number)) return std::nullopt;
  return number;
}

// How this process's user namespace shows ids. Ids it does not map show as the overflow
// ids. What it shows of root is read from a file of root's, not from /proc/self/uid_map,
// whose outside column counts in the parent namespace when namespaces nest.
struct Ids {
  uid_t user = geteuid();
  bool userKnown = true;  // false where this user shows as the overflow id, as unmapped ones do
  bool readable = false;  // false without /proc, where groups cannot be told
  unsigned long overflowUser = 65534;
  unsigned long overflowGroup = 65534;
  bool rootIsZero = true;
  bool rootGroupIsZero = true;
  bool rootIsOverflow = false;  // and no id the namespace maps shows as that id

  Ids() {
    const std::optional<unsigned long> uid = ReadNumber(kOverflowUidFile);
    const std::optional<unsigned long> gid = ReadNumber("/proc/sys/kernel/overflowgid");
    struct stat root {};
    readable = uid && gid && stat(kOverflowUidFile, &root) == 0;
    if (!readable) return;
    overflowUser = *uid;
    overflowGroup = *gid;
    bool whole = false;
    bool mapsOverflow = false;
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 0, outside = 0, count = 0;
    while (map >> inside >> outside >> count) {
      whole = whole || (inside == 0 && outside == 0 && count == 4294967295ul);
      mapsOverflow = mapsOverflow || (overflowUser >= inside && overflowUser - inside < count);
    }
    userKnown = user != overflowUser || whole;
    rootIsZero = root.st_uid == 0;
    rootGroupIsZero = root.st_gid == 0;
    rootIsOverflow = root.st_uid == overflowUser && !mapsOverflow;
  }
};

// The ids as this process's user namespace shows them, read again only when the thread's
// user or namespace changes: one search may judge many folders.
Ids CurrentIds() {
  struct Key {
    uid_t user;
    gid_t group;
    dev_t device;
    ino_t inode;
    bool operator==(const Key& other) const {
      return user == other.user && group == other.group && device == other.device &&
             inode == other.inode;
    }
  };
  thread_local std::optional<std::pair<Key, Ids>> cached;
  struct stat space {};
  if (stat("/proc/self/ns/user", &space) != 0) return Ids();
  const Key key{geteuid(), getegid(), space.st_dev, space.st_ino};
  if (!cached || !(cached->first == key)) cached.emplace(key, Ids());
  return cached->second;
}

struct stat StatusOf(const FolderDescriptor& folder) {
  struct stat status {};
  if (fstat(folder.get(), &status) != 0) ThrowFileException(errno, FileOperation::kOpen);
  return status;
}

// What `read` (a reentrant account lookup given a buffer and its size) answers, with the
// buffer doubled while the entry does not fit, up to the bound. A lookup that runs through
// the database reads the same entry again after ERANGE.
template <typename Read>
int ReadEntry(std::vector<char>* buffer, Read read) {
  int error;
  while ((error = read(buffer->data(), buffer->size())) == ERANGE &&
         buffer->size() < kMaxEntryBuffer) {
    buffer->resize(buffer->size() * 2);
  }
  return error;
}

// Whether the account database gives `group` exactly one member, `owner`: its own group or
// one listing its name, and neither the group of another account nor listing another name,
// in any entry of that id. Whatever cannot be read counts as another member; so does an
// entry past the bound, which may be one of that id. The database is enumerated as one
// stream for the whole process: one walk at a time.
bool HasOnlyMember(gid_t group, uid_t owner) {
  static std::mutex enumerating;
  const std::lock_guard<std::mutex> lock(enumerating);
  std::vector<char> buffer(kEntryBuffer);
  std::set<std::string> ownerNames;
  bool member = false;
  bool another = false;
  passwd account{};
  passwd* found = nullptr;
  if (ReadEntry(&buffer,
                [&](char* room, std::size_t size) {
                  return getpwuid_r(owner, &account, room, size, &found);
                }) == 0 &&
      found) {
    ownerNames.insert(found->pw_name);
    member = found->pw_gid == group;
  }
  int error = ENOENT;
  const auto nextAccount = [&](char* room, std::size_t size) {
    return getpwent_r(&account, room, size, &found);
  };
  setpwent();
  while (!another && (error = ReadEntry(&buffer, nextAccount)) == 0) {
    if (found->pw_uid == owner) {
      ownerNames.insert(found->pw_name);
      member = member || found->pw_gid == group;
    } else {
      another = found->pw_gid == group;
    }
  }
  endpwent();
  if (another || error != ENOENT) return false;
  std::vector<std::string> listed;
  struct group entry {};
  struct group* match = nullptr;
  const auto nextGroup = [&](char* room, std::size_t size) {
    return getgrent_r(&entry, room, size, &match);
  };
  setgrent();
  while ((error = ReadEntry(&buffer, nextGroup)) == 0) {
    if (match->gr_gid != group) continue;
    for (char** name = match->gr_mem; *name != nullptr; ++name) listed.emplace_back(*name);
  }
  endgrent();
  if (error != ENOENT) return false;
  for (const std::string& name : listed) {
    if (ownerNames.count(name) == 0) return false;
    member = true;
  }
  return member;
}

// Whether `group` gives write to nobody but `owner`. The database names ids as the first
// namespace does; inside another, an id shown as the overflow id stands for any unmapped
// one, and a 0 is root's only where root's own file shows as 0.
bool IsPrivateGroup(gid_t group, uid_t owner, const Ids& ids) {
  if (!ids.readable || group == ids.overflowGroup || owner == ids.overflowUser ||
      (group == 0 && !ids.rootGroupIsZero) || (owner == 0 && !ids.rootIsZero)) {
    return false;
  }
  return HasOnlyMember(group, owner);
}

// Whether the folder's access ACL names a user or a group with write. True too where it
// cannot be read: a folder opened only to be walked shows its ACL only through /proc.
bool AclNamesAWriter(const FolderDescriptor& folder) {
  constexpr unsigned kNamedUser = 0x02, kNamedGroup = 0x08, kWrite = 0x02;
  const std::string path = "/proc/self/fd/" + std::to_string(folder.get());
  std::vector<unsigned char> acl(kAclBuffer);
  const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
  if (size < 0) return errno != ENODATA && errno != EOPNOTSUPP;
  // A version word, then entries of a tag, permissions and an id, little-endian.
  for (ssize_t at = 4; at + 8 <= size; at += 8) {
    const unsigned tag = acl[at] | acl[at + 1] << 8;
    const unsigned permissions = acl[at + 2] | acl[at + 3] << 8;
    if ((tag == kNamedUser || tag == kNamedGroup) && (permissions & kWrite) != 0) return true;
  }
  return false;
}

// The one judgement of who may write: whether anyone but its owner may make, rename or
// remove entries in the folder. With an ACL, the mode's group bits are its mask, which
// bounds what every named user and group may do.
bool OthersMayWrite(const FolderDescriptor& folder, const struct stat& status, const Ids& ids) {
  if ((status.st_mode & S_IWOTH) != 0) return true;
  if ((status.st_mode & S_IWGRP) == 0) return false;
  return AclNamesAWriter(folder) || !IsPrivateGroup(status.st_gid, status.st_uid, ids);
}

bool IsOwn(const FolderDescriptor& folder, const Ids& ids) {
  const struct stat status = StatusOf(folder);
  return status.st_uid == ids.user && ids.userKnown && !OthersMayWrite(folder, status, ids);
}

// Whether the owner of `entry`, found in `container` (nullptr for the root), may own a
// folder or link on the way: root or this user. Where root shows as the overflow id, that
// id counts as root's only where only root could have made the entry: in a folder nobody
// but its owner may write (/, /home, /tmp; not an entry of /tmp).
bool IsTrustedOwner(const struct stat& entry, const FolderDescriptor* container, const Ids& ids) {
  if (entry.st_uid == 0 || (entry.st_uid == ids.user && ids.userKnown)) return true;
  if (!ids.rootIsOverflow || entry.st_uid != ids.overflowUser) return false;
  return container == nullptr || !OthersMayWrite(*container, StatusOf(*container), ids);
}

// A folder on the way may be shared, as / and /tmp are, but whoever may write into it
// without the sticky bit, under which nobody renames or removes an entry not theirs, can
// swap the whole chain below it.
void CheckShared(const FolderDescriptor& folder, const FolderDescriptor* container,
                 const Ids& ids) {
  const struct stat status = StatusOf(folder);
  if (!IsTrustedOwner(status, container, ids) ||
      ((status.st_mode & S_ISVTX) == 0 && OthersMayWrite(folder, status, ids))) {
    throw FileInaccessibleException();
  }
}

// The target of `name` in `folder` when it is a symbolic link of a trusted owner, nullopt
// when it is no link. Anyone else may point their link elsewhere at any time.
std::optional<std::string> TrustedLinkTarget(const FolderDescriptor& folder,
                                             const std::string& name, const Ids& ids) {
  struct stat status {};
  if (fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(status.st_mode)) {
    return std::nullopt;  // opening it reports what is wrong
  }
  if (!IsTrustedOwner(status, &folder, ids)) throw FileInaccessibleException();
  char target[PATH_MAX];
  const ssize_t length = readlinkat(folder.get(), name.c_str(), target, sizeof target);
  if (length < 0) ThrowFileException(errno, FileOperation::kOpen);
  if (length == 0 || static_cast<std::size_t>(length) == sizeof target) {
    throw FileBadPathException();
  }
  return std::string(target, static_cast<std::size_t>(length));
}

// The '/' separated components of `path`, ".." and "." kept; empty ones dropped.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> components;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// The part of `path` below the temporary folder `temp`, or "" (the folder itself).
std::string PartBelow(const std::string& temp, const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed == temp) return "";
  const std::string prefix = temp == "/" ? temp : temp + '/';
  if (path.compare(0, prefix.size(), prefix) != 0) throw FileBadPathException();
  const std::size_t below = path.find_first_not_of('/', prefix.size());
  return below == std::string::npos ? "" : path.substr(below);
}

// `base` and then each of `names` below it, made 0700 when missing and `create`; each
// must be this user's own.
FolderDescriptor WalkOwn(FolderDescriptor base, const std::vector<std::string>& names,
                         bool create) {
  const Ids ids = CurrentIds();
  if (!ids.userKnown) throw FileInaccessibleException();
  for (const std::string& name : names) {
    base = base.Child(name, create, 0700);
    if (!IsOwn(base, ids)) throw FileInaccessibleException();
  }
  return base;
}

}  // namespace

// Opens `path` as the kernel resolves it, from the root one component at a time: ".." goes
// back along the folders walked, and a link's target is walked in its place.
FolderDescriptor OpenSharedFolder(const std::string& path, bool create) {
  const Ids ids = CurrentIds();
  std::vector<FolderDescriptor> chain;
  chain.push_back(FolderDescriptor::Open("/"));
  CheckShared(chain.back(), nullptr, ids);
  std::deque<std::string> pending = Components(path);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = pending.front();
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (chain.size() > 1) chain.pop_back();
      continue;
    }
    if (const std::optional<std::string> target = TrustedLinkTarget(chain.back(), name, ids)) {
      if (++links > kMaxLinks) throw FileBadPathException();
      if (target->front() == '/') chain.erase(chain.begin() + 1, chain.end());
      const std::deque<std::string> inner = Components(*target);
      pending.insert(pending.begin(), inner.begin(), inner.end());
      continue;
    }
    chain.push_back(chain.back().Child(name, create, 0700));
    CheckShared(chain.back(), &chain[chain.size() - 2], ids);
  }
  return std::move(chain.back());
}

FolderDescriptor OpenPrivateFolder(const std::string& path, bool create) {
  if (!CurrentIds().userKnown) throw FileInaccessibleException();
  const std::string temp = GetTempFolder();
  const std::vector<std::string> components = SplitRelativePath(PartBelow(temp, path));
  return WalkOwn(OpenSharedFolder(temp, create), components, create);
}

FolderDescriptor OpenPrivateFolderIn(FolderDescriptor base, const std::string& path, bool create) {
  return WalkOwn(std::move(base), SplitRelativePath(path), create);
}

void CreatePrivateFolder(const std::string& path) { OpenPrivateFolder(path, true); }

bool IsOwnFolder(const FolderDescriptor& folder) { return IsOwn(folder, CurrentIds()); }

bool IsStickyShared(const FolderDescriptor& folder) {
  const struct stat status = StatusOf(folder);
  return (status.st_mode & S_ISVTX) != 0 && OthersMayWrite(folder, status, CurrentIds());
}

bool CanTellOwnFolders() { return CurrentIds().userKnown; }

}  // namespace zarn
