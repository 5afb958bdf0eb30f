#ifndef ZARN_STORAGE_PRIVATE_FOLDER_H_
#define ZARN_STORAGE_PRIVATE_FOLDER_H_

#include <string>

#include "storage/folder_descriptor.h"

namespace zarn {

// The one rule for every working folder (the data and skin folders, shortcuts, logs,
// transfers) and every folder above them, whether it exists already or is made now.
//
// Who may write into a folder is judged as the kernel judges it: others by the mode's
// bits for others, any user or group the folder's access ACL names with write, and its
// group, unless that group's one member is the folder's owner (its private group).
// A folder is this user's own when it belongs to this user and nobody else may write
// into it (IsOwnFolder). Every folder from the root down to the temporary folder
// (GetTempFolder), that one included, belongs to root or this user and is written by
// others only under the sticky bit, as / and /tmp are; a link on the way is followed only
// when root or this user owns it, its target walked by the same rule. Those folders need
// only let this user pass, not list them. Every folder below the temporary folder is this
// user's own and no link.
//
// Inside a user namespace, ids it does not map show as the overflow id. Where root is one
// of them, an entry of that id counts as root's only in a folder nobody but its owner may
// write, where only root could have made it; where this user shows as that id, nothing
// counts as this user's own. Groups are named in the account database as the namespace
// shows them, root's group only where it shows as 0.

// Opens `path`, at or below the temporary folder, one component at a time by the rule,
// making each missing folder 0700 when `create`, and returns the open folder. A folder or
// link that fails the rule raises FileInaccessibleException; a component that is not a
// folder, too many links, or a path outside the temporary folder FileBadPathException;
// other failures the kind of their error number.
FolderDescriptor OpenPrivateFolder(const std::string& path, bool create);

// Opens the relative `path` below the open folder `base` by the rule of the folders below
// the temporary folder, as OpenPrivateFolder does below it. Throws as OpenPrivateFolder
// does.
FolderDescriptor OpenPrivateFolderIn(FolderDescriptor base, const std::string& path, bool create);

// OpenPrivateFolder(path, true), the folder closed again.
void CreatePrivateFolder(const std::string& path);

// Opens the absolute folder `path` by the rule of the folders from the root down to the
// temporary folder, making each missing folder 0700 when `create`. Throws as
// OpenPrivateFolder does.
FolderDescriptor OpenSharedFolder(const std::string& path, bool create);

// Whether `folder` is this user's own: this user's, and nobody else may write into it.
bool IsOwnFolder(const FolderDescriptor& folder);

// Whether others may make entries in `folder` under the sticky bit, as in /tmp.
bool IsStickyShared(const FolderDescriptor& folder);

// Whether this process can tell a folder of its own from anyone else's: not where its
// user namespace shows this user as the overflow id.
bool CanTellOwnFolders();

}  // namespace zarn

#endif  // ZARN_STORAGE_PRIVATE_FOLDER_H_
