#include "platform/replacement.h"

#include "errors/file_service.h"
#include "platform/temp_file_cleanup.h"

namespace powconv {

namespace {

// The new file stays private until it takes the old file's mode; a file with no predecessor
// gets the usual permissions less the umask.
constexpr std::uint32_t kReplacingPermissions = 0600;
constexpr std::uint32_t kFreshPermissions = 0666;
constexpr int kNamedAttempts = 10;

}  // namespace

Replacement::Replacement(FileSystem& files, WalkedName target, std::optional<ExpectedFile> expected)
    : files_(files), target_(std::move(target)), expected_(expected.has_value()) {
  try {
    Begin(expected);
  } catch (...) {
    Discard();
    throw;
  }
}

void Replacement::Begin(const std::optional<ExpectedFile>& expected) {
  const FileInfo& found = target_.found;
  if (expected && (!SameFile(found, expected->file) ||
                   (expected->unchanged && !SameUnchangedFile(found, expected->file)))) {
    RaiseChanged();
  }
  if (found.kind == FileKind::kDirectory) RaiseError(kCodeAccessDenied, "Is a directory");
  if (target_.through_kernel) return OpenDirectly(LinkUse::kFollow);
  if (found.kind != FileKind::kRegular && found.kind != FileKind::kMissing) {
    return OpenDirectly(LinkUse::kNoFollow);
  }
  replacing_ = found.kind == FileKind::kRegular;
  const FolderHandle folder = target_.folder->handle();
  if (replacing_) {
    CallFileService(
        [&](HostStatus& status) { files_.CheckWritable(folder, target_.leaf, status); });
  }
  CreateNewFile(replacing_ ? kReplacingPermissions : kFreshPermissions);
  if (replacing_) {
    CallFileService([&](HostStatus& status) {
      files_.SetOwner(file_.handle(), found.owner, found.group, status);
    });
  }
}

Replacement::~Replacement() { Discard(); }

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

void Replacement::CreateNewFile(std::uint32_t permissions) {
  HostStatus status;
  const FileHandle unnamed = files_.CreateUnnamedAt(target_.folder->handle(), permissions, status);
  if (status.system_failure == kFunctionNotSupported) return CreateNamedFile(permissions);
  file_ = UniqueFile(files_, unnamed);
  RaiseIfHostFailed(status);
  // Locked from the start, so that the name it gets at the commit is never taken for debris.
  CallFileService([&](HostStatus& lock) { files_.TryLock(file_.handle(), lock); });
}

// Where unnamed files are not to be had: a named temporary file, locked while this run lives.
// Another run may remove a name it found unlocked before the lock was taken: then the name no
// longer leads to this file, and a new one is made.
void Replacement::CreateNamedFile(std::uint32_t permissions) {
  const FolderHandle folder = target_.folder->handle();
  for (int attempt = 0; attempt < kNamedAttempts; ++attempt) {
    {
      TempFileListLock list;
      file_ = UniqueFile(files_, CallFileService([&](HostStatus& status) {
                           return files_.CreateNamedTempAt(folder, permissions, temp_name_, status);
                         }));
      list.Add(folder, temp_name_);
    }
    const bool held =
        CallFileService([&](HostStatus& status) { return files_.TryLock(file_.handle(), status); });
    HostStatus status;
    const FileInfo named = files_.InspectAt(folder, temp_name_, LinkUse::kNoFollow, status);
    const FileInfo opened = files_.InspectOpen(file_.handle(), status);
    RaiseIfHostFailed(status);
    if (held && SameFile(named, opened)) return;
    TempFileListLock().Forget(folder, temp_name_);  // the name is someone else's now
    temp_name_.clear();
    file_.Close();
  }
  RaiseError(kCodeAccessDenied, "the temporary file was taken away");
}

void Replacement::Finish(const FinishOptions& options) {
  if (direct_) return;
  const FileHandle file = file_.handle();
  if (replacing_) {
    CallFileService([&](HostStatus& status) { files_.SetMode(file, target_.found.mode, status); });
  }
  if (options.modified_ns) {
    CallFileService([&](HostStatus& status) {
      files_.SetModificationTime(file, *options.modified_ns, status);
    });
  }
  if (options.sync) CallFileService([&](HostStatus& status) { files_.SyncFile(file, status); });
}

void Replacement::Commit() {
  if (!direct_) {
    const FolderHandle folder = target_.folder->handle();
    // Held to the rename, so that a stop signal never finds a name it does not know of.
    TempFileListLock list;
    if (temp_name_.empty()) {
      CallFileService([&](HostStatus& status) {
        files_.LinkUnnamedAt(file_.handle(), folder, temp_name_, status);
      });
      list.Add(folder, temp_name_);
    }
    if (expected_) {
      // This narrows the window to the rename itself; it cannot close it: nothing in the host
      // renames only if the target is still a given file.
      const FileInfo now = CallFileService([&](HostStatus& status) {
        return files_.InspectAt(folder, target_.leaf, LinkUse::kNoFollow, status);
      });
      if (!SameUnchangedFile(now, target_.found)) RaiseChanged();
    }
    CallFileService(
        [&](HostStatus& status) { files_.RenameAt(folder, temp_name_, target_.leaf, status); });
    list.Forget(folder, temp_name_);
    list.NoteReplaced();
    temp_name_.clear();
  }
  // The new file is in place (or a device written): a close has nothing left to lose.
  file_.Close();
}

void Replacement::Discard() {
  file_.Close();
  if (temp_name_.empty()) return;
  TempFileListLock().Discard(files_, target_.folder->handle(), temp_name_);
  temp_name_.clear();
}

void Replacement::RaiseChanged() { RaiseError(kCodeAccessDenied, std::string(kChangedMeanwhile)); }

void WriteInOneCall(FileSystem& files, FileHandle file, std::string_view bytes) {
  HostStatus status;
  const std::size_t written = files.Write(file, bytes, status);
  RaiseIfHostFailed(status);
  if (written < bytes.size()) RaiseError(kCodeDiskFull, status.message);
}

std::size_t RemoveLeftoverTempFiles(FileSystem& files, FolderHandle folder) {
  HostStatus status;
  std::vector<DirectoryEntry> entries;
  files.ListFolderAt(folder, entries, status);
  std::size_t removed = 0;
  for (const DirectoryEntry& entry : entries) {
    if (!IsTempFileName(entry.name)) continue;
    HostStatus probe;
    const UniqueFile candidate(
        files, files.OpenAt(folder, entry.name, OpenPurpose::kProbe, LinkUse::kNoFollow, probe));
    if (!candidate) continue;
    const FileInfo opened = files.InspectOpen(candidate.handle(), probe);
    if (opened.kind != FileKind::kRegular || !files.TryLock(candidate.handle(), probe)) continue;
    // Its writer is gone; the name must still lead to the file just locked.
    const FileInfo named = files.InspectAt(folder, entry.name, LinkUse::kNoFollow, probe);
    if (probe.failed() || !SameFile(named, opened)) continue;
    files.RemoveAt(folder, entry.name, probe);
    if (!probe.failed()) ++removed;
  }
  return removed;
}

}  // namespace powconv
