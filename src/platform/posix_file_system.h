// The FileSystem of a POSIX host. The host's error numbers become failure numbers as follows:
// ENOENT 2 when the folder exists, 3 when a folder on the way does not; ENOTDIR, ENAMETOOLONG,
// ELOOP 3; EMFILE, ENFILE 4; EACCES, EPERM, EISDIR, EEXIST, ENOTEMPTY 5; EBADF 6; ENOMEM 8;
// ENOSYS, ENOTSUP 1; EXDEV 17; ETXTBSY, EBUSY 32 (a sharing conflict); every other one 31. EROFS
// is device failure 0, ENXIO, ENODEV, ENOMEDIUM device failure 2, EIO device failure 11 on a
// read, 10 on a write, a sync or a close, 12 elsewhere. ENOSPC, EDQUOT and EFBIG on a write are
// a short count (a full disk); on other calls they are 31.
#pragma once

#include "platform/file_system.h"

namespace powconv {

class PosixFileSystem final : public FileSystem {
 public:
  FileHandle OpenDevice(const std::string& path, DeviceAccess access, HostStatus& status) override;
  void SetBaudRate(FileHandle file, unsigned baud, HostStatus& status) override;
  std::size_t Read(FileHandle file, char* buffer, std::size_t size, HostStatus& status) override;
  std::size_t Write(FileHandle file, std::string_view bytes, HostStatus& status) override;
  std::uint64_t Seek(FileHandle file, SeekOrigin origin, HostStatus& status) override;
  void Close(FileHandle file, HostStatus& status) override;
  void SyncFile(FileHandle file, HostStatus& status) override;

  std::string WorkingFolder(HostStatus& status) override;
  std::uint64_t FreeSpace(const std::string& folder, HostStatus& status) override;

  FolderHandle OpenFolder(const std::string& path, HostStatus& status) override;
  FolderHandle OpenFolderAt(FolderHandle folder, const std::string& name,
                            HostStatus& status) override;
  void CloseFolder(FolderHandle folder) override;
  FileInfo InspectFolder(FolderHandle folder, HostStatus& status) override;
  FileInfo InspectAt(FolderHandle folder, const std::string& name, LinkUse links,
                     HostStatus& status) override;
  std::string ReadLinkAt(FolderHandle folder, const std::string& name, HostStatus& status) override;
  void ListFolderAt(FolderHandle folder, std::vector<DirectoryEntry>& entries,
                    HostStatus& status) override;
  FileHandle OpenAt(FolderHandle folder, const std::string& name, OpenPurpose purpose,
                    LinkUse links, HostStatus& status) override;
  FileInfo InspectOpen(FileHandle file, HostStatus& status) override;
  FileHandle CreateUnnamedAt(FolderHandle folder, std::uint32_t permissions,
                             HostStatus& status) override;
  FileHandle CreateNamedTempAt(FolderHandle folder, std::uint32_t permissions, std::string& name,
                               HostStatus& status) override;
  void LinkUnnamedAt(FileHandle file, FolderHandle folder, std::string& name,
                     HostStatus& status) override;
  bool TryLock(FileHandle file, HostStatus& status) override;
  void CheckWritable(FolderHandle folder, const std::string& name, HostStatus& status) override;
  void SetOwner(FileHandle file, std::uint32_t owner, std::uint32_t group,
                HostStatus& status) override;
  void SetMode(FileHandle file, std::uint32_t mode, HostStatus& status) override;
  void RenameAt(FolderHandle folder, const std::string& from, const std::string& to,
                HostStatus& status) override;
  void RemoveAt(FolderHandle folder, const std::string& name, HostStatus& status) override;
  void SyncFolder(FolderHandle folder, HostStatus& status) override;
  void SyncFileSystem(FolderHandle folder, HostStatus& status) override;
  CallerIdentity Caller() override;

  void SetFileTimes(FileHandle file, std::int64_t accessed_ns, std::int64_t modified_ns,
                    HostStatus& status) override;
};

// The host's file system, shared by every thread.
FileSystem& HostFileSystem();

// Raises the soft limit of open files to the hard one and returns the limit in force: a batch
// holds open files for every job waiting for its rename.
std::size_t RaiseOpenFileLimit();

// Grows the process's table of open files to hold `count` at once (at most the limit), now.
// Call before any thread starts: the table then grows once and at no cost, where each growth
// with several threads waits for all of them to pass a quiet point (milliseconds on a virtual
// machine), stopping every open on the way. Never fails: without it, opens only wait.
void ReserveOpenFiles(std::size_t count);

// Lets a write beyond the file-size limit fail with EFBIG instead of killing the process. Call
// once at start.
void IgnoreFileSizeSignal();

}  // namespace powconv
