// The one walk of a name over open folders. Each component is looked up in the folder opened
// for the one before it, and the result is the final folder, open, and the leaf's name in it:
// from then on the work is done on that folder and that leaf, never on the name again, so that
// nothing swapped in later can redirect it. Links are followed by the walk itself, as Linux's
// protected_symlinks rule does: in a sticky folder that others may write, a link is followed
// only when its owner is the caller or the folder's owner.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_system.h"

namespace powconv {

// The words of a link the rule refuses, as the host message of failure 5.
inline constexpr std::string_view kLinkRefusal = "not following a link owned by another user";

// The host words of the failure 3 for a typed component the host refuses by name
// (FileSystem::RefusesName).
inline constexpr std::string_view kNameReservedByHost = "a name the host keeps for a device";

// The host words of a failure 75 raised when a name no longer leads to what it did.
inline constexpr std::string_view kChangedMeanwhile =
    "changed while being converted, left as it is";

// Whether `entry`, in `folder`, may be someone else's plant: in a sticky folder that others may
// write (every folder, where the caller says so), an entry is trusted only when its owner is the
// caller, the folder's owner or one of the caller's trusted owners, as Linux's
// protected_symlinks, protected_regular and protected_fifos rules have it.
bool IsPlantedByAnother(const FileInfo& folder, const FileInfo& entry,
                        const CallerIdentity& caller);

// Whether `entry`'s owner is the caller, the owner of `folder` or one the caller trusts.
bool IsTrustedOwner(const FileInfo& folder, const FileInfo& entry, const CallerIdentity& caller);

// An open folder, shared by everyone who works in it and closed with the last of them.
class OpenFolder {
 public:
  OpenFolder(FileSystem& files, FolderHandle handle) : files_(files), handle_(handle) {}
  ~OpenFolder() { files_.CloseFolder(handle_); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  FolderHandle handle() const { return handle_; }

 private:
  FileSystem& files_;
  FolderHandle handle_;
};
using SharedFolder = std::shared_ptr<const OpenFolder>;

// One open folder per folder (device and inode) for many jobs on several threads, so that a
// batch's files in one folder hold one descriptor between them.
class SharedFolders {
 public:
  // The folder already shared for the same folder as `folder`, else `folder` itself, now
  // shared. `first` tells whether this is the first time the folder is met.
  SharedFolder Share(FileSystem& files, SharedFolder folder, bool& first, HostStatus& status);

 private:
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  std::mutex mutex_;
  std::map<Key, std::weak_ptr<const OpenFolder>> open_;
  std::set<Key> met_;
};

// Opens `path` (following links: a setting, not a typed name) as a walk's starting folder;
// nullptr when the status reports a failure.
SharedFolder OpenStartFolder(FileSystem& files, const std::string& path, HostStatus& status);

// Where a walk starts. A root that confines ".." keeps a typed ".." in it from leaving it (a
// drive's root): the folder the walk stands in is compared with the root by device and inode,
// whichever way, links included, the walk came there. A link's own ".." leads where it leads.
struct WalkRoot {
  SharedFolder folder;
  bool confines_dot_dot = false;
};

// Finds the host name for a typed component in `folder`: `typed` itself when nothing matches.
using ComponentLookup = std::function<std::string(FileSystem& files, FolderHandle folder,
                                                  const std::string& typed, HostStatus& status)>;

// The lookup of host paths: the name as typed.
std::string ExactComponent(FileSystem& files, FolderHandle folder, const std::string& typed,
                           HostStatus& status);

// What a walk ends at.
struct WalkedName {
  SharedFolder folder;  // the final folder, open
  std::string leaf;     // the host name in it ("." for the folder itself)
  FileInfo found;       // the leaf, links not followed: kMissing, or what stands there
  // A link the walk cannot follow as a path (/proc/self/fd/1 to a pipe): `leaf` is that link,
  // `found` what the kernel resolves it to, and it is opened with LinkUse::kFollow.
  bool through_kernel = false;
};

// A directory entry: its folder (device and inode) and its name there. Two names lead to one
// entry when they are one name twice, or a link and its target; hard links are two entries.
struct EntryIdentity {
  std::uint64_t device = 0;
  std::uint64_t folder_inode = 0;
  std::string leaf;
  friend auto operator<=>(const EntryIdentity&, const EntryIdentity&) = default;
};

// The entry `name` ends at; the host's failure when its folder cannot be inspected.
EntryIdentity EntryOf(FileSystem& files, const WalkedName& name, HostStatus& status);

// Walks `components` from `root`; typed components go through `lookup`, those of a link's
// target are host names. An absolute link target restarts where the host's SplitHostPath starts
// it. Failures: 3 for a folder on the way that is missing or not a folder, for more than 40
// links and with kNameReservedByHost for a typed component the host refuses; 5 with
// kLinkRefusal for a link the rule refuses; the host's failure of any call.
WalkedName WalkName(FileSystem& files, const WalkRoot& root,
                    const std::vector<std::string>& components, const ComponentLookup& lookup,
                    HostStatus& status);

// A host path, split by the host's SplitHostPath ("/", else the working folder, on POSIX);
// names as typed.
WalkedName WalkHostPath(FileSystem& files, std::string_view path, HostStatus& status);

// A file owned by its holder and closed (a failure unreported) when it goes.
class UniqueFile {
 public:
  UniqueFile() = default;
  UniqueFile(FileSystem& files, FileHandle handle) : files_(&files), handle_(handle) {}
  UniqueFile(UniqueFile&& other) noexcept;
  UniqueFile& operator=(UniqueFile&& other) noexcept;
  ~UniqueFile() { Close(); }

  FileHandle handle() const { return handle_; }
  explicit operator bool() const { return handle_ != FileHandle::kNoFile; }
  // Gives the handle up without closing it.
  FileHandle Release();
  void Close();

 private:
  FileSystem* files_ = nullptr;
  FileHandle handle_ = FileHandle::kNoFile;
};

// A walked name opened for reading, and what it is.
struct OpenedInput {
  WalkedName where;
  UniqueFile file;
  FileInfo identity;  // of the open file: device, inode, size and time for the changed-file check
};

// Opens what `where` ends at for reading, links not followed (but for a link through the
// kernel): 2 when it is missing, 5 kIsAFolder for a folder. A name the walk found as a
// regular file is opened without waiting and must still be one (a FIFO or a device swapped in
// is 5 with kChangedMeanwhile, never a wait); other kinds are opened as the host opens them.
OpenedInput OpenWalkedForReading(FileSystem& files, WalkedName where, HostStatus& status);

}  // namespace powconv
