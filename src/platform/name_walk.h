// The one walk of a name over open folders. Each component is looked up in the folder opened
// for the one before it, and the result is the final folder, open, and the leaf's name in it:
// from then on the work is done on that folder and that leaf, never on the name again, so that
// nothing swapped in later can redirect it. Links are followed by the walk itself, as Linux's
// protected_symlinks rule does: in a sticky folder that others may write, a link is followed
// only when its owner is the caller or the folder's owner.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace powconv {

// The words of a link the rule refuses, as the host message of failure 5.
inline constexpr std::string_view kLinkRefusal = "not following a link owned by another user";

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

// Where a walk starts. A root that confines ".." keeps a typed ".." at it from leaving it (a
// drive's root); links lead where they lead.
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

// Walks `components` from `root`; typed components go through `lookup`, those of a link's
// target are host names. An absolute link target restarts at the host's "/". Failures: 3 for a
// folder on the way that is missing or not a folder and for more than 40 links; 5 with
// kLinkRefusal for a link the rule refuses; the host's failure of any call.
WalkedName WalkName(FileSystem& files, const WalkRoot& root,
                    const std::vector<std::string>& components, const ComponentLookup& lookup,
                    HostStatus& status);

// A host path, from "/" when it starts with "/", else from the working folder; names as typed.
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
// kernel): 2 when it is missing, 5 kIsAFolder for a folder.
OpenedInput OpenWalkedForReading(FileSystem& files, WalkedName where, HostStatus& status);

}  // namespace powconv
