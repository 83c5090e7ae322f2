// The FileSystem of a Windows host. Handles are Windows handles (which fit 32 bits); every name
// inside a folder is opened relative to the folder's handle by the native NtCreateFile, so that
// Windows' own path rules (device names, "..", streams after a colon) never reinterpret it: a
// component holding "\", "/" or ":" is failure 3. The host's errors become failure numbers as
// windows_failure.h says.
//
// What the interface's POSIX words mean here:
// - FileInfo: device is the volume's serial number, inode the file index; mode holds the file
//   attributes (FILE_ATTRIBUTE_*); owner numbers the owner SID and group the whole security
//   descriptor (owner, group and access list), as security_numbers.h gives them; changed_ns is
//   the change time, which every write, rename and attribute change moves.
// - Reparse points that stand for another name (symbolic links, junctions) are kSymlink, opened
//   as themselves and followed by the walk; ReadLinkAt gives the target as a Windows path.
// - A folder's mode says others may write it, since an access list is not judged here: the walk
//   then trusts a link only when the caller, the folder's owner, Administrators or SYSTEM owns
//   it (CallerIdentity).
// - Windows has no unnamed files (CreateUnnamedAt is failure 1): a new file is created under a
//   temporary name, hidden, and the hidden mark goes when it is renamed unless SetMode put the
//   replaced file's attributes on it. SetOwner puts a security descriptor on a file; SetMode the
//   attributes Windows lets a program set.
// - A rename replaces an open file where Windows allows (POSIX semantics, Windows 10 and later,
//   which RenamesOverOpenFiles tells), else the classic way; the same for removal.
// - TryLock takes an exclusive byte-range lock (LockFileEx) over the whole file.
// - SyncFileSystem flushes every file written through this object and still open, since
//   flushing a whole volume needs an administrator; SyncFolder does nothing (NTFS writes a
//   folder's entries through its journal, and Windows has no call that flushes one folder).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <set>
#include <utility>

#include "files/file_system.h"

namespace powconv {

class WindowsFileSystem final : public FileSystem {
 public:
  FileHandle OpenDevice(const std::string& path, DeviceAccess access, HostStatus& status) override;
  // \\.\LPTn or \\.\COMn.
  std::string OwnPortPath(DeviceName device) const override;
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
  void SetBlocking(FileHandle file, HostStatus& status) override;
  FileHandle CreateUnnamedAt(FolderHandle folder, std::uint32_t permissions,
                             HostStatus& status) override;
  FileHandle CreateNamedTempAt(FolderHandle folder, std::uint32_t permissions, std::string& name,
                               HostStatus& status) override;
  void LinkUnnamedAt(FileHandle file, FolderHandle folder, std::string_view prefix,
                     std::string& name, HostStatus& status) override;
  bool TryLock(FileHandle file, HostStatus& status) override;
  void CheckWritable(FolderHandle folder, const std::string& name, HostStatus& status) override;
  void SetOwner(FileHandle file, std::uint32_t owner, std::uint32_t group,
                HostStatus& status) override;
  void SetMode(FileHandle file, std::uint32_t mode, HostStatus& status) override;
  void SetFileTimes(FileHandle file, std::int64_t accessed_ns, std::int64_t modified_ns,
                    HostStatus& status) override;
  void RenameAt(FolderHandle folder, const std::string& from, const std::string& to,
                HostStatus& status) override;
  void RemoveAt(FolderHandle folder, const std::string& name, HostStatus& status) override;
  void SyncFolder(FolderHandle folder, HostStatus& status) override;
  void SyncFileSystem(FolderHandle folder, HostStatus& status) override;
  CallerIdentity Caller() override;
  FileHandle StandardInput() override;

  HostPath SplitHostPath(std::string_view path) const override;
  std::string_view Separators() const override { return "/\\"; }
  std::optional<HostDrive> Drive(char letter, HostStatus& status) override;
  bool RenamesOverOpenFiles(FolderHandle folder) override;
  char CurrentDrive(HostStatus& status) override;
  bool RefusesName(std::string_view name) const override;
  bool NamesIgnoreCase() const override { return true; }

 private:
  using FileKey = std::pair<std::uint64_t, std::uint64_t>;  // volume serial, file index

  std::mutex mutex_;
  std::set<FileKey> hidden_by_us_;  // temporary files whose hidden mark is only their name's
  std::set<FileHandle> written_;    // open files written since the last SyncFileSystem
  std::set<FileHandle> locked_;     // open files whose lock this process holds
  // The temporary files created and still open, by folder and name: renamed by that handle.
  std::map<std::pair<FolderHandle, std::string>, FileHandle> created_;
};

// True for a name Windows keeps for a device whatever folder it stands in (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, in any case, with or without an extension), and for a name ending
// in a point or a blank, which Windows' programs cannot open.
bool IsNameWindowsRefuses(std::string_view name);

// The host's file system, shared by every thread.
FileSystem& HostFileSystem();

}  // namespace powconv
