// Replacing a file safely: the one sequence that both the dialogue's "O" channel and the batch
// job use. Begin on a walked target: a regular file (or a missing name) gets a new file in the
// target's folder, with no name while it is written where the file system allows it; anything
// else (a device, a FIFO, a terminal) is opened and written directly. Finish after the last
// write, then Commit: the new file takes the target's name in one rename. Until then the old
// file stays as it was, and a failure or a discard leaves nothing behind.
//
// The steps: refuse a target the caller may not write (the host's access answer, immutable and
// append-only files), create the new file and give it the old one's owner and group (refused
// where the caller could not keep them), write, set the old mode (after the last write, since a
// write clears set-ID bits), make it durable as the caller chooses, check that an in-place
// target is still the file it was, keep the old file under a backup name if asked, link the new
// file under a temporary name and rename it over the target. Every failure raises its code.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "files/name_walk.h"

namespace powconv {

class TempFileListLock;

// The host words of a failure 75 raised for an existing target that may be another user's
// plant (IsPlantedByAnother): writing there would hand the new file to that user.
inline constexpr std::string_view kOwnedByAnotherUser = "owned by another user in a shared folder";

// The host words of a failure 64 raised when a backup name would be longer than the host allows.
inline constexpr std::string_view kBackupNameTooLong =
    "the backup name would be longer than the host allows";

// The status-change times a run's own work left on files it has not replaced yet: a second
// hard link of a file replaced earlier in the batch, a removed leftover link of a file. Shared
// by a run's replacements, on any thread.
class OwnStatusChanges {
 public:
  // `file`, as just inspected after a change of the run's own.
  void Note(const FileInfo& file);
  // True when `file`'s status-change time is the last one the run caused on it.
  bool Caused(const FileInfo& file) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::int64_t> changed_ns_;
};

// The file a replacement in place must find at its target.
struct ExpectedFile {
  FileInfo file;
  // Also unchanged in size, modification and status-change time (the batch's file read);
  // otherwise the same file is enough (the dialogue's kept name, read long before).
  bool unchanged = false;
  // The file read, still open, and where the run notes the status changes it causes itself
  // (its backup link, its rename): a status change it did not cause is someone else's write,
  // even with the modification time put back.
  FileHandle read_file = FileHandle::kNoFile;
  OwnStatusChanges* own_changes = nullptr;
};

struct FinishOptions {
  // The file whose access and modification times the new file gets, when they are kept.
  std::optional<FileInfo> times_of;
  bool sync = false;  // force the file to the medium now
};

class Replacement {
 public:
  // Begins on `target`. With `expected`, the target must be that file (else 75 with
  // kChangedMeanwhile, also when it is gone: a removed file is not recreated). Without, an
  // existing target that may be another user's plant is 75 with kOwnedByAnotherUser, whatever
  // kind it is. A folder is 75; the host's codes otherwise (75 access denied, 70 a read-only
  // file system). With a
  // `backup_suffix`, a regular file at the target is kept under its name and the suffix when it
  // is replaced; where the host allows no such name, 64 with kBackupNameTooLong, before
  // anything is written.
  Replacement(FileSystem& files, WalkedName target, std::optional<ExpectedFile> expected = {},
              const std::string& backup_suffix = {});
  // Discards what is not committed.
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Where the bytes go.
  FileHandle handle() const { return file_.handle(); }
  const SharedFolder& folder() const { return target_.folder; }
  bool writes_directly() const { return direct_; }

  // After the last write: the old file's mode (set-ID bits only in place), the chosen time, a
  // sync if asked.
  void Finish(const FinishOptions& options);

  // Puts the new file in the target's place. With an expected file, the target must still be
  // what Begin found (device, inode, size, times: the status-change time may be one the run
  // caused), else 75 with kChangedMeanwhile and the
  // new file is discarded. A backup is the old file itself, linked under the backup name (an
  // older file of that name replaced) before the rename, so that the file is there at every
  // moment; where no link can be made, a copy with its owner, mode and time, synced. A direct
  // write is only closed. The file is closed in the end, its failure unreported: the data was
  // synced before. A stop signal of the dialogue that came before the renames throws RunStopped
  // (stop_flag.h) and commits nothing.
  void Commit();

  // Closes and removes the new file; the target stays as it was. Never fails.
  void Discard();

 private:
  void Begin(const std::optional<ExpectedFile>& expected, const std::string& backup_suffix);
  void RefusePlanted();
  bool IsAsFound(const FileInfo& now) const;
  void TakeOwnChange(FileHandle old);
  void NoteOwnChange(FileHandle old);
  UniqueFile CreateNewFile(std::uint32_t permissions, std::string& name);
  UniqueFile CreateNamedFile(std::uint32_t permissions, std::string& name);
  void OpenDirectly(LinkUse links);
  void RefuseUnnamableBackup();
  UniqueFile OpenReplacedFile();
  bool BackupIsAlready(const UniqueFile& old);
  bool LinkBackup(const UniqueFile& old);
  UniqueFile CopyBackup(const UniqueFile& old);
  void CopyBytes(FileHandle from, FileHandle to);
  // Gives `file` the access and modification times of `times_of`.
  void KeepTimes(FileHandle file, const FileInfo& times_of);
  void NameUnnamed(TempFileListLock& list, FileHandle file, std::string& name);
  void RenameListed(TempFileListLock& list, std::string& from, const std::string& to);
  void RaiseChanged();

  FileSystem& files_;
  WalkedName target_;
  bool expected_ = false;
  FileHandle read_file_ = FileHandle::kNoFile;
  OwnStatusChanges* own_changes_ = nullptr;
  bool direct_ = false;
  bool replacing_ = false;  // a regular file stands at the target
  UniqueFile file_;
  std::string temp_name_;    // the new file's temporary name, while it has one
  std::string backup_name_;  // the old file's name to be, when it is kept
  std::string backup_temp_;  // the old file's (or its copy's) temporary name, while it has one
};

// Writes `bytes` to `file` in one call: a short count raises 61 (disk full), a failure its code.
void WriteInOneCall(FileSystem& files, FileHandle file, std::string_view bytes);

// Removes what an interrupted run of this system left in `folder` and returns how many. Only
// what is surely its own goes: a regular file no live run holds (its lock can be taken), owned by
// the caller, the folder's owner or an owner the caller trusts (IsTrustedOwner), and either a temporary name (kTempFilePrefix) with one link
// and no bytes or beginning with `new_file_start`, or a backup's temporary name
// (kBackupTempPrefix) of a file with another name in the folder; the status change that removal
// causes is noted in `own_changes`. Everything else stays. Never fails.
std::size_t RemoveLeftoverTempFiles(FileSystem& files, FolderHandle folder,
                                    std::string_view new_file_start,
                                    OwnStatusChanges* own_changes = nullptr);

}  // namespace powconv
