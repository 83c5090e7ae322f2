#include "files/replacement.h"

#include <algorithm>
#include <memory>

#include "errors/file_service.h"
#include "errors/stop_flag.h"
#include "files/temp_file_list.h"

namespace powconv {

namespace {

// The new file stays private until it takes the old file's mode; a file with no predecessor
// gets the usual permissions less the umask.
constexpr std::uint32_t kReplacingPermissions = 0600;
constexpr std::uint32_t kFreshPermissions = 0666;
constexpr int kNamedAttempts = 10;
constexpr std::size_t kCopyBlockSize = 64 * 1024;
constexpr std::uint32_t kSetIdBits = 06000;

std::pair<std::uint64_t, std::uint64_t> KeyOf(const FileInfo& file) {
  return {file.device, file.inode};
}

bool SameBytes(const FileInfo& now, const FileInfo& then) {
  return SameFile(now, then) && now.size == then.size && now.modified_ns == then.modified_ns;
}

// `now` is `then` unchanged: the same bytes by all signs, and a status-change time that nobody
// but the run itself gave it since.
bool Unchanged(const FileInfo& now, const FileInfo& then, const OwnStatusChanges* own) {
  return SameBytes(now, then) &&
         (now.changed_ns == then.changed_ns || (own != nullptr && own->Caused(now)));
}

}  // namespace

Replacement::Replacement(FileSystem& files, WalkedName target, std::optional<ExpectedFile> expected,
                         const std::string& backup_suffix)
    : files_(files), target_(std::move(target)), expected_(expected.has_value()) {
  if (expected) {
    read_file_ = expected->read_file;
    own_changes_ = expected->own_changes;
  }
  try {
    Begin(expected, backup_suffix);
  } catch (...) {
    Discard();
    throw;
  }
}

void Replacement::Begin(const std::optional<ExpectedFile>& expected,
                        const std::string& backup_suffix) {
  const FileInfo& found = target_.found;
  // The file was opened after the walk found it: the opened one is the later look.
  if (expected && (!SameFile(found, expected->file) ||
                   (expected->unchanged && !Unchanged(expected->file, found, own_changes_)))) {
    RaiseChanged();
  }
  if (found.kind == FileKind::kDirectory) RaiseError(kCodeAccessDenied, std::string(kIsAFolder));
  if (target_.through_kernel) return OpenDirectly(LinkUse::kFollow);
  if (!expected && found.kind != FileKind::kMissing) RefusePlanted();
  if (found.kind != FileKind::kRegular && found.kind != FileKind::kMissing) {
    return OpenDirectly(LinkUse::kNoFollow);
  }
  replacing_ = found.kind == FileKind::kRegular;
  const FolderHandle folder = target_.folder->handle();
  if (replacing_) {
    CallFileService(
        [&](HostStatus& status) { files_.CheckWritable(folder, target_.leaf, status); });
    if (!backup_suffix.empty()) {
      backup_name_ = target_.leaf + backup_suffix;
      RefuseUnnamableBackup();
    }
  }
  file_ = CreateNewFile(replacing_ ? kReplacingPermissions : kFreshPermissions, temp_name_);
  if (replacing_) {
    CallFileService([&](HostStatus& status) {
      files_.SetOwner(file_.handle(), found.owner, found.group, status);
    });
  }
}

Replacement::~Replacement() { Discard(); }

// Written there, or renamed over, another user's file would go on being that user's to read: a
// file of theirs that names no folder of theirs is never one's output.
void Replacement::RefusePlanted() {
  const FileInfo folder = CallFileService(
      [&](HostStatus& status) { return files_.InspectFolder(target_.folder->handle(), status); });
  if (IsPlantedByAnother(folder, target_.found, files_.Caller())) {
    RaiseError(kCodeAccessDenied, std::string(kOwnedByAnotherUser));
  }
}

// Unchanged since Begin found it, for an expected target; the same file otherwise.
bool Replacement::IsAsFound(const FileInfo& now) const {
  return expected_ ? Unchanged(now, target_.found, own_changes_) : SameFile(now, target_.found);
}

// The backup's link changed the old file's status: what is found from here on is that change,
// if nothing else changed.
void Replacement::TakeOwnChange(FileHandle old) {
  HostStatus status;
  const FileInfo now = files_.InspectOpen(old, status);
  if (!status.failed() && SameBytes(now, target_.found)) target_.found.changed_ns = now.changed_ns;
}

// The rename took a name from the old file; another name of it may come later in the run.
void Replacement::NoteOwnChange(FileHandle old) {
  if (own_changes_ == nullptr || old == FileHandle::kNoFile) return;
  HostStatus status;
  const FileInfo now = files_.InspectOpen(old, status);
  if (!status.failed()) own_changes_->Note(now);
}

void Replacement::OpenDirectly(LinkUse links) {
  direct_ = true;
  file_ = UniqueFile(files_, CallFileService([&](HostStatus& status) {
                       return files_.OpenAt(target_.folder->handle(), target_.leaf,
                                            OpenPurpose::kWrite, links, status);
                     }));
  // What was opened must be what the walk found; a regular file is never written in place.
  const FileInfo opened = CallFileService(
      [&](HostStatus& status) { return files_.InspectOpen(file_.handle(), status); });
  if (opened.kind == FileKind::kRegular) {
    file_.Close();
    RaiseChanged();
  }
}

// How long a name may be is the file system's to say: looking the name up asks it.
void Replacement::RefuseUnnamableBackup() {
  HostStatus status;
  files_.InspectAt(target_.folder->handle(), backup_name_, LinkUse::kNoFollow, status);
  if (status.system_failure == kPathNotFound) {
    RaiseError(kCodeBadFileName, std::string(kBackupNameTooLong));
  }
  RaiseIfHostFailed(status);
}

// A new file in the target's folder, locked from the start, so that the name it gets later is
// never taken for debris: unnamed where the file system allows, else named (`name`) and listed.
UniqueFile Replacement::CreateNewFile(std::uint32_t permissions, std::string& name) {
  HostStatus status;
  const FileHandle unnamed = files_.CreateUnnamedAt(target_.folder->handle(), permissions, status);
  if (status.system_failure == kFunctionNotSupported) return CreateNamedFile(permissions, name);
  UniqueFile file(files_, unnamed);
  RaiseIfHostFailed(status);
  CallFileService([&](HostStatus& lock) { files_.TryLock(file.handle(), lock); });
  return file;
}

// Where unnamed files are not to be had: a named temporary file, locked while this run lives.
// Another run may remove a name it found unlocked before the lock was taken: then the name no
// longer leads to this file, and a new one is made.
UniqueFile Replacement::CreateNamedFile(std::uint32_t permissions, std::string& name) {
  const FolderHandle folder = target_.folder->handle();
  for (int attempt = 0; attempt < kNamedAttempts; ++attempt) {
    UniqueFile file;
    {
      TempFileListLock list;
      HostStatus status;
      file = UniqueFile(files_, files_.CreateNamedTempAt(folder, permissions, name, status));
      if (status.failed()) name.clear();  // no file of ours has that name
      RaiseIfHostFailed(status);
      list.Add(folder, name);
    }
    const bool held =
        CallFileService([&](HostStatus& status) { return files_.TryLock(file.handle(), status); });
    HostStatus status;
    const FileInfo named = files_.InspectAt(folder, name, LinkUse::kNoFollow, status);
    const FileInfo opened = files_.InspectOpen(file.handle(), status);
    RaiseIfHostFailed(status);
    if (held && SameFile(named, opened)) return file;
    TempFileListLock().Forget(folder, name);  // the name is someone else's now
    name.clear();
  }
  RaiseError(kCodeAccessDenied, "the temporary file was taken away");
}

void Replacement::Finish(const FinishOptions& options) {
  if (direct_) return;
  const FileHandle file = file_.handle();
  if (replacing_) {
    // Set-ID bits are the replaced program's; only the file itself, converted in place, keeps
    // them.
    const std::uint32_t mode = expected_ ? target_.found.mode : target_.found.mode & ~kSetIdBits;
    CallFileService([&](HostStatus& status) { files_.SetMode(file, mode, status); });
  }
  if (options.times_of) KeepTimes(file, *options.times_of);
  if (options.sync) CallFileService([&](HostStatus& status) { files_.SyncFile(file, status); });
}

void Replacement::Commit() {
  if (!direct_) {
    // The old file and its copy stay open, and so locked, until the backup has its name.
    UniqueFile old;
    UniqueFile copy;
    if (!backup_name_.empty()) {
      old = OpenReplacedFile();
      // A rename between two names of one file does nothing: where the backup name is already
      // the old file's, linking again would only leave the temporary name behind.
      if (!BackupIsAlready(old)) {
        if (LinkBackup(old)) {
          TakeOwnChange(old.handle());
        } else {
          copy = CopyBackup(old);
        }
      }
    }
    const FolderHandle folder = target_.folder->handle();
    // Held to the rename, so that a stop signal never finds a name it does not know of. The
    // backup takes its name before the new file gets one: never more than one temporary name.
    TempFileListLock list;
    // A stop that came while the file was written is noticed here at the latest: never commit.
    ThrowIfStopRequested();
    if (expected_) {
      // This narrows the window to the renames; it cannot close it: nothing in the host renames
      // only if the target is still a given file.
      const FileInfo now = CallFileService([&](HostStatus& status) {
        return files_.InspectAt(folder, target_.leaf, LinkUse::kNoFollow, status);
      });
      if (!IsAsFound(now)) RaiseChanged();
    }
    if (!backup_temp_.empty()) RenameListed(list, backup_temp_, backup_name_);
    // The backup has its name: nothing need hold the old file now, and a host that cannot
    // rename over an open file (Windows without POSIX semantics) finds it closed.
    old.Close();
    copy.Close();
    if (temp_name_.empty()) NameUnnamed(list, file_.handle(), temp_name_);
    RenameListed(list, temp_name_, target_.leaf);
    list.NoteReplaced();
    if (expected_) NoteOwnChange(read_file_);
  }
  // The new file is in place (or a device written): a close has nothing left to lose.
  file_.Close();
}

// The file about to be replaced, opened without waiting or following: it must be the one Begin
// found (and unchanged, in place).
UniqueFile Replacement::OpenReplacedFile() {
  UniqueFile old(files_, CallFileService([&](HostStatus& status) {
                   return files_.OpenAt(target_.folder->handle(), target_.leaf, OpenPurpose::kProbe,
                                        LinkUse::kNoFollow, status);
                 }));
  const FileInfo opened =
      CallFileService([&](HostStatus& status) { return files_.InspectOpen(old.handle(), status); });
  if (!IsAsFound(opened)) RaiseChanged();
  return old;
}

// The backup name already leads to the old file itself (a second name of it).
bool Replacement::BackupIsAlready(const UniqueFile& old) {
  HostStatus status;
  const FileInfo backup =
      files_.InspectAt(target_.folder->handle(), backup_name_, LinkUse::kNoFollow, status);
  if (status.failed() || backup.kind != FileKind::kRegular) return false;
  const FileInfo opened =
      CallFileService([&](HostStatus& status) { return files_.InspectOpen(old.handle(), status); });
  return SameFile(backup, opened);
}

// The old file itself under a temporary name beside it; false where the host makes no link.
bool Replacement::LinkBackup(const UniqueFile& old) {
  // Locked where it can be, so that another run does not take the name for debris.
  HostStatus lock;
  files_.TryLock(old.handle(), lock);
  TempFileListLock list;
  HostStatus status;
  files_.LinkUnnamedAt(old.handle(), target_.folder->handle(), kBackupTempPrefix, backup_temp_,
                       status);
  if (status.failed()) {
    backup_temp_.clear();
    return false;
  }
  list.Add(target_.folder->handle(), backup_temp_);
  return true;
}

// A copy of the old file with its owner, mode and time, on the medium before it is named: once
// renamed, it is the only copy of the old bytes.
UniqueFile Replacement::CopyBackup(const UniqueFile& old) {
  const FileInfo info =
      CallFileService([&](HostStatus& status) { return files_.InspectOpen(old.handle(), status); });
  UniqueFile copy = CreateNewFile(kReplacingPermissions, backup_temp_);
  const FileHandle file = copy.handle();
  CallFileService(
      [&](HostStatus& status) { files_.SetOwner(file, info.owner, info.group, status); });
  CopyBytes(old.handle(), file);
  CallFileService([&](HostStatus& status) { files_.SetMode(file, info.mode, status); });
  KeepTimes(file, info);
  CallFileService([&](HostStatus& status) { files_.SyncFile(file, status); });
  if (backup_temp_.empty()) {
    TempFileListLock list;
    NameUnnamed(list, file, backup_temp_);
  }
  return copy;
}

void Replacement::KeepTimes(FileHandle file, const FileInfo& times_of) {
  CallFileService([&](HostStatus& status) {
    files_.SetFileTimes(file, times_of.accessed_ns, times_of.modified_ns, status);
  });
}

void Replacement::CopyBytes(FileHandle from, FileHandle to) {
  const auto block = std::make_unique<char[]>(kCopyBlockSize);
  for (;;) {
    const std::size_t count = CallFileService(
        [&](HostStatus& status) { return files_.Read(from, block.get(), kCopyBlockSize, status); });
    if (count == 0) return;
    WriteInOneCall(files_, to, {block.get(), count});
  }
}

void Replacement::NameUnnamed(TempFileListLock& list, FileHandle file, std::string& name) {
  HostStatus status;
  files_.LinkUnnamedAt(file, target_.folder->handle(), kTempFilePrefix, name, status);
  if (status.failed()) name.clear();  // no file of ours has that name
  RaiseIfHostFailed(status);
  list.Add(target_.folder->handle(), name);
}

void Replacement::RenameListed(TempFileListLock& list, std::string& from, const std::string& to) {
  const FolderHandle folder = target_.folder->handle();
  CallFileService([&](HostStatus& status) { files_.RenameAt(folder, from, to, status); });
  list.Forget(folder, from);
  from.clear();
}

void Replacement::Discard() {
  file_.Close();
  for (std::string* name : {&temp_name_, &backup_temp_}) {
    if (name->empty()) continue;
    TempFileListLock().Discard(files_, target_.folder->handle(), *name);
    name->clear();
  }
}

void Replacement::RaiseChanged() { RaiseError(kCodeAccessDenied, std::string(kChangedMeanwhile)); }

void WriteInOneCall(FileSystem& files, FileHandle file, std::string_view bytes) {
  HostStatus status;
  const std::size_t written = files.Write(file, bytes, status);
  RaiseIfHostFailed(status);
  if (written < bytes.size()) RaiseError(kCodeDiskFull, status.message);
}

void OwnStatusChanges::Note(const FileInfo& file) {
  const std::lock_guard lock(mutex_);
  changed_ns_[KeyOf(file)] = file.changed_ns;
}

bool OwnStatusChanges::Caused(const FileInfo& file) const {
  const std::lock_guard lock(mutex_);
  const auto found = changed_ns_.find(KeyOf(file));
  return found != changed_ns_.end() && found->second == file.changed_ns;
}

namespace {

// A new file of this system's, as far as its bytes tell: still empty, or the new structure.
bool HoldsNewFile(FileSystem& files, FileHandle file, const FileInfo& info,
                  std::string_view new_file_start) {
  if (info.size == 0) return info.links == 1;
  if (info.size < new_file_start.size()) return false;
  std::string start(new_file_start.size(), '\0');
  HostStatus status;
  const std::size_t count = files.Read(file, start.data(), start.size(), status);
  return !status.failed() && count == start.size() && start == new_file_start;
}

// Another name in `folder` leads to `info`'s file: the backup link is only a second name.
bool HasOtherName(FileSystem& files, FolderHandle folder,
                  const std::vector<DirectoryEntry>& entries, const std::string& name,
                  const FileInfo& info) {
  if (info.links < 2) return false;
  return std::ranges::any_of(entries, [&](const DirectoryEntry& other) {
    if (other.name == name) return false;
    HostStatus status;
    return SameFile(files.InspectAt(folder, other.name, LinkUse::kNoFollow, status), info);
  });
}

}  // namespace

std::size_t RemoveLeftoverTempFiles(FileSystem& files, FolderHandle folder,
                                    std::string_view new_file_start,
                                    OwnStatusChanges* own_changes) {
  HostStatus status;
  std::vector<DirectoryEntry> entries;
  files.ListFolderAt(folder, entries, status);
  const FileInfo folder_info = files.InspectFolder(folder, status);
  if (status.failed()) return 0;
  const CallerIdentity caller = files.Caller();
  std::size_t removed = 0;
  for (const DirectoryEntry& entry : entries) {
    const bool backup_link = IsBackupTempFileName(entry.name);
    if (!backup_link && !IsTempFileName(entry.name)) continue;
    HostStatus probe;
    const UniqueFile candidate(
        files, files.OpenAt(folder, entry.name, OpenPurpose::kProbe, LinkUse::kNoFollow, probe));
    if (!candidate) continue;
    const FileInfo opened = files.InspectOpen(candidate.handle(), probe);
    if (probe.failed() || opened.kind != FileKind::kRegular ||
        !IsTrustedOwner(folder_info, opened, caller) ||
        !files.TryLock(candidate.handle(), probe)) {
      continue;
    }
    const bool ours = backup_link ? HasOtherName(files, folder, entries, entry.name, opened)
                                  : HoldsNewFile(files, candidate.handle(), opened, new_file_start);
    // Its writer is gone; the name must still lead to the file just locked.
    const FileInfo named = files.InspectAt(folder, entry.name, LinkUse::kNoFollow, probe);
    if (!ours || probe.failed() || !SameFile(named, opened)) continue;
    files.RemoveAt(folder, entry.name, probe);
    if (probe.failed()) continue;
    ++removed;
    if (own_changes != nullptr && backup_link) {
      const FileInfo after = files.InspectOpen(candidate.handle(), probe);
      if (!probe.failed()) own_changes->Note(after);
    }
  }
  return removed;
}

}  // namespace powconv
