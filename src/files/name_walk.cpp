/*
 * Resolves a list of path components, one open folder at a time, into the final folder, the leaf's
 * name in it and what stands there. Walk keeps the components still to go in a queue; a link puts
 * its target's components at the front, and the loop runs until the last one yields a leaf or a
 * call fails. One HostStatus is passed through all the calls of a walk, so a result counts only
 * when that status reports no failure. OpenWalkedForReading takes such a result and opens it,
 * while the remaining helpers judge link owners, share open folders between threads and own file
 * handles.
 */
#include "files/name_walk.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include "files/dos_names.h"

namespace powconv {

namespace {

constexpr int kMaxLinkHops = 40;
constexpr std::uint32_t kSticky = 01000;
constexpr std::uint32_t kOthersMayWrite = 0002;

// Only a typed component goes through the lookup and the reserved-name check, and only a typed
// ".." can be held at the root.
struct Component {
  std::string name;
  bool typed;  // false: from a link's target, a host name
};

void RefusePath(HostStatus& status, const char* message) {
  status.system_failure = kPathNotFound;
  status.message = message;
}

// Builds a fresh status, so assigning it replaces whatever failure an earlier call had left.
HostStatus ChangedMeanwhile() {
  HostStatus status;
  status.system_failure = kAccessDenied;
  status.message = kChangedMeanwhile;
  return status;
}

// One walk: the folder it stands in and the components still to go.
class Walk {
 public:
  Walk(FileSystem& files, const WalkRoot& root, const ComponentLookup& lookup, HostStatus& status)
      : files_(files), lookup_(lookup), status_(status), folder_(root.folder) {
    // A failure here lands in the shared status, so Run's loop does not start and an empty result
    // comes back.
    if (root.confines_dot_dot) root_ = files_.InspectFolder(folder_->handle(), status_);
  }

  // Uses up the walk's state, so a Walk serves one Run. Each turn takes the front component and
  // then enters a folder, expands a link, returns a leaf or fails.
  WalkedName Run(const std::vector<std::string>& components) {
    for (const std::string& name : components) rest_.push_back({name, true});
    // The loop reads the front of the queue unchecked, so it must not start empty; no components
    // means the starting folder itself.
    if (rest_.empty()) rest_.push_back({".", false});
    while (!status_.failed()) {
      Component next = std::move(rest_.front());
      rest_.pop_front();
      const bool last = rest_.empty();
      if (next.name.empty() || next.name == ".") {
        if (last) return Leaf(".");
      } else if (next.name == "..") {
        const bool stays = StaysAtRoot(next);
        if (status_.failed()) break;
        if (last) return Leaf(stays ? "." : "..");
        if (!stays) Enter("..");
      } else if (next.typed && files_.RefusesName(WithoutBlankExtension(next.name))) {
        // The words are handed on as a C string, which works because the view covers a whole
        // string literal.
        RefusePath(status_, kNameReservedByHost.data());
      } else {
        const std::string name =
            next.typed ? lookup_(files_, folder_->handle(), next.name, status_) : next.name;
        if (status_.failed()) break;
        const FileInfo info =
            files_.InspectAt(folder_->handle(), name, LinkUse::kNoFollow, status_);
        if (status_.failed()) break;
        // Tested before the last-component case, so that a link at the end is followed too and is
        // not returned as the leaf.
        if (info.kind == FileKind::kSymlink) {
          FollowLink(name, info, last);
        } else if (last) {
          return Leaf(name, info);
        } else if (info.kind == FileKind::kDirectory) {
          Enter(name);
        } else if (!UseKernelView()) {
          RefusePath(status_, info.kind == FileKind::kMissing ? "No such file or directory"
                                                              : "Not a directory");
        }
        // A folder of the target that is not there: the kernel may still resolve the link.
        if (status_.system_failure == kPathNotFound && UseKernelView()) status_ = {};
      }
      // Set only by UseKernelView, which has ended the walk early with the final link itself as
      // the leaf.
      if (result_) return *std::move(result_);
    }
    return {};
  }

 private:
  // Where a link at the end leads as the kernel resolves it, for a target the walk cannot
  // follow.
  struct KernelView {
    SharedFolder folder;
    std::string link;
    FileInfo info;
  };

  // A typed ".." in the confining root's own folder (device and inode), however the walk came
  // there: through links inside the drive as well.
  bool StaysAtRoot(const Component& component) {
    // Without a confining root, or for a ".." out of a link's target, the walk really goes up. A
    // failed inspection also gives false, so Run checks the status before using the answer.
    if (!root_ || !component.typed) return false;
    const FileInfo here = files_.InspectFolder(folder_->handle(), status_);
    return !status_.failed() && SameFile(here, *root_);
  }

  WalkedName Leaf(const std::string& name, std::optional<FileInfo> info = std::nullopt) {
    // Run passes what it has already seen of a named leaf; "." and ".." come without it and are
    // inspected here.
    FileInfo found =
        info ? *info : files_.InspectAt(folder_->handle(), name, LinkUse::kNoFollow, status_);
    if (found.kind == FileKind::kMissing && UseKernelView()) return *std::move(result_);
    return {folder_, name, found, false};
  }

  // True, with the result set, when the walk has met a missing name after a final link that
  // the kernel can resolve.
  bool UseKernelView() {
    // A dangling final link is missing for the kernel too, so it gives no view; the walk then ends
    // at the target's missing name, not at the link.
    if (!kernel_view_ || kernel_view_->info.kind == FileKind::kMissing) return false;
    result_ = WalkedName{kernel_view_->folder, kernel_view_->link, kernel_view_->info, true};
    return true;
  }

  void Enter(const std::string& name) {
    // The current folder is replaced only after the new one is open, since the new one is opened
    // relative to it.
    const FolderHandle entered = files_.OpenFolderAt(folder_->handle(), name, status_);
    if (status_.failed()) return;
    folder_ = std::make_shared<const OpenFolder>(files_, entered);
  }

  void FollowLink(const std::string& name, const FileInfo& link, bool last) {
    const FileInfo folder = files_.InspectFolder(folder_->handle(), status_);
    if (status_.failed()) return;
    // The caller is asked here only: most walks meet no link.
    if (IsPlantedByAnother(folder, link, files_.Caller())) {
      status_.system_failure = kAccessDenied;
      status_.message = kLinkRefusal;
      return;
    }
    // The count covers the whole walk, not one chain: the 40th link is still followed, the 41st
    // fails.
    if (++hops_ > kMaxLinkHops) return RefusePath(status_, "Too many levels of symbolic links");
    const std::string target = files_.ReadLinkAt(folder_->handle(), name, status_);
    if (status_.failed()) return;
    // Taken before the target is walked, while the link's own folder is still current. Its failure
    // is ignored because the view is only a fallback. If the target ends in another link, that
    // link's view replaces this one.
    if (last) {
      HostStatus ignored;
      kernel_view_ = KernelView{
          folder_, name, files_.InspectAt(folder_->handle(), name, LinkUse::kFollow, ignored)};
    }
    HostPath parts = files_.SplitHostPath(target);
    // Pushed in reverse to keep the order: target "a/b" with "c" still to go pushes "b", then "a",
    // leaving "a", "b", "c".
    for (auto part = parts.components.rbegin(); part != parts.components.rend(); ++part) {
      rest_.push_front({std::move(*part), false});
    }
    // A final link whose target splits into no components would leave the queue empty; "." makes
    // the target's start folder the leaf.
    if (rest_.empty()) rest_.push_front({".", false});
    // A target without a start goes on from the link's own folder. If the start cannot be opened
    // the folder becomes null, but the failed status ends the walk before it is used, unless the
    // kernel's view, which holds its own folder, takes over.
    if (parts.start) folder_ = OpenStartFolder(files_, *parts.start, status_);
  }

  FileSystem& files_;
  const ComponentLookup& lookup_;
  HostStatus& status_;
  SharedFolder folder_;
  std::optional<FileInfo> root_;  // the confining root's identity, when there is one
  int hops_ = 0;
  std::deque<Component> rest_;
  std::optional<KernelView> kernel_view_;
  std::optional<WalkedName> result_;
};

}  // namespace

bool IsTrustedOwner(const FileInfo& folder, const FileInfo& entry, const CallerIdentity& caller) {
  return entry.owner == caller.user || entry.owner == folder.owner ||
         std::ranges::find(caller.trusted_owners, entry.owner) != caller.trusted_owners.end();
}

bool IsPlantedByAnother(const FileInfo& folder, const FileInfo& entry,
                        const CallerIdentity& caller) {
  // Both bits are needed: mode 01777 has 01000 and 0002 set and counts as shared, while 01775
  // lacks 0002 and does not.
  const bool shared = caller.every_folder_shared ||
                      ((folder.mode & kSticky) != 0 && (folder.mode & kOthersMayWrite) != 0);
  return shared && !IsTrustedOwner(folder, entry, caller);
}

SharedFolder SharedFolders::Share(FileSystem& files, SharedFolder folder, bool& first,
                                  HostStatus& status) {
  const FileInfo info = files.InspectFolder(folder->handle(), status);
  const Key key{info.device, info.inode};
  const std::lock_guard lock(mutex_);
  // Keys stay in this set after the folder is closed, so a folder met again later is not first,
  // though it is shared anew.
  first = met_.insert(key).second;
  // Held weakly, so the map does not keep a folder open. An expired or new entry fails the lock
  // below and is replaced by the caller's folder.
  std::weak_ptr<const OpenFolder>& shared = open_[key];
  if (SharedFolder alive = shared.lock()) return alive;
  shared = folder;
  return folder;
}

EntryIdentity EntryOf(FileSystem& files, const WalkedName& name, HostStatus& status) {
  const FileInfo folder = files.InspectFolder(name.folder->handle(), status);
  return {folder.device, folder.inode, name.leaf};
}

SharedFolder OpenStartFolder(FileSystem& files, const std::string& path, HostStatus& status) {
  const FolderHandle handle = files.OpenFolder(path, status);
  if (status.failed()) return nullptr;
  return std::make_shared<const OpenFolder>(files, handle);
}

std::string ExactComponent(FileSystem&, FolderHandle, const std::string& typed, HostStatus&) {
  return typed;
}

WalkedName WalkName(FileSystem& files, const WalkRoot& root,
                    const std::vector<std::string>& components, const ComponentLookup& lookup,
                    HostStatus& status) {
  return Walk(files, root, lookup, status).Run(components);
}

WalkedName WalkHostPath(FileSystem& files, std::string_view path, HostStatus& status) {
  const HostPath parts = files.SplitHostPath(path);
  // This root does not confine "..", so a host path may climb above where it starts.
  const WalkRoot root{OpenStartFolder(files, parts.start.value_or("."), status)};
  if (status.failed()) return {};
  return WalkName(files, root, parts.components, ExactComponent, status);
}

UniqueFile::UniqueFile(UniqueFile&& other) noexcept
    : files_(other.files_), handle_(std::exchange(other.handle_, FileHandle::kNoFile)) {}

UniqueFile& UniqueFile::operator=(UniqueFile&& other) noexcept {
  // Without this test a self-assignment would close the very file it is meant to keep.
  if (this != &other) {
    Close();
    files_ = other.files_;
    handle_ = std::exchange(other.handle_, FileHandle::kNoFile);
  }
  return *this;
}

FileHandle UniqueFile::Release() { return std::exchange(handle_, FileHandle::kNoFile); }

void UniqueFile::Close() {
  // Also covers a default-constructed object, whose file system pointer is null. Release clears
  // the handle as it is closed, so a second Close does nothing.
  if (handle_ == FileHandle::kNoFile) return;
  HostStatus ignored;
  files_->Close(Release(), ignored);
}

OpenedInput OpenWalkedForReading(FileSystem& files, WalkedName where, HostStatus& status) {
  OpenedInput input;
  if (where.found.kind == FileKind::kMissing) {
    status.system_failure = kFileNotFound;
    status.message = "No such file or directory";
    return input;
  }
  if (where.found.kind == FileKind::kDirectory) {
    status.system_failure = kAccessDenied;
    status.message = kIsAFolder;
    return input;
  }
  const LinkUse links = where.through_kernel ? LinkUse::kFollow : LinkUse::kNoFollow;
  // A link through the kernel is left out even when it resolves to a regular file, so it gets a
  // plain read open and no check of its kind.
  const bool regular = where.found.kind == FileKind::kRegular && !where.through_kernel;
  const FileHandle handle =
      files.OpenAt(where.folder->handle(), where.leaf,
                   regular ? OpenPurpose::kProbe : OpenPurpose::kRead, links, status);
  if (handle == FileHandle::kNoFile) {
    // Refused as no regular file is (ENXIO for a socket or a device without a driver): what
    // stands there now is something else.
    HostStatus again;
    // The open's own failure stands if the name is still a regular file or cannot be inspected
    // again.
    if (regular &&
        files.InspectAt(where.folder->handle(), where.leaf, links, again).kind !=
            FileKind::kRegular &&
        !again.failed()) {
      status = ChangedMeanwhile();
    }
    return input;
  }
  // Owned before the inspection, so the handle is closed even if a later step fails and the caller
  // drops the result.
  input.file = UniqueFile(files, handle);
  input.identity = files.InspectOpen(handle, status);
  if (regular && !status.failed()) {
    if (input.identity.kind != FileKind::kRegular) {
      input.file.Close();
      status = ChangedMeanwhile();
      return input;
    }
    // Done only once the open file is known to be regular, as the probe was opened without
    // waiting.
    files.SetBlocking(handle, status);
  }
  // Moved last because the steps above still read it; results returned earlier carry an empty
  // name.
  input.where = std::move(where);
  return input;
}

}  // namespace powconv
