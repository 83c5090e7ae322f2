// The host's files, folders and devices, as small calls that each do one thing. Every call
// reports its failure in a HostStatus: an operating-system failure number (1 function not
// supported, 2 file not found, 3 path not found, 4 too many open files, 5 access denied, 6
// invalid handle, 8 not enough memory, 17 not the same device, numbers above 18 for failures
// without a number of their own) or a device failure number 0 to 15 (0 write-protected, 2 not
// ready, 10 write fault where a write failed, 11 read fault where a read did, 12 general failure
// where any other call did), plus the host's own message.
// Callers wrap each call in CallFileService. Paths are host paths (see host_names.h for how the
// system's names become host paths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/file_service.h"

namespace powconv {

struct DeviceName;  // dos_names.h

// An open file or device. kNoFile is never returned by a call that succeeded.
enum class FileHandle : int { kNoFile = -1 };

// An open folder: names are looked up, created, linked, renamed and removed in it, so that a
// name resolved once is never resolved again through a path.
enum class FolderHandle : int { kNoFolder = -1 };

enum class SeekOrigin : std::uint8_t { kStart, kEnd };

// What a name or a handle refers to.
enum class FileKind : std::uint8_t {
  kMissing,  // nothing there (not a failure)
  kRegular,
  kDirectory,
  kCharacterDevice,
  kFifo,
  kSymlink,  // only where links are not followed
  kOther,    // sockets, block devices
};

// What a file is. The fields are POSIX's; a host without them says in its adapter what stands
// there instead (Windows: attributes for the mode, numbers for an owner SID and a security
// descriptor).
struct FileInfo {
  FileKind kind = FileKind::kMissing;
  std::uint32_t mode = 0;  // permission bits with set-user-ID, set-group-ID and sticky (07777)
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // modification time, nanoseconds since 1970
  std::uint64_t device = 0;      // with inode: which object it is
  std::uint64_t inode = 0;
  std::int64_t accessed_ns = 0;  // access time, nanoseconds since 1970
  // Status-change time, nanoseconds since 1970: every write, link, rename, owner or mode change
  // moves it, and nobody can set it back.
  std::int64_t changed_ns = 0;
  std::uint64_t links = 1;  // the names the object has
};

// The same object: same device and inode.
bool SameFile(const FileInfo& a, const FileInfo& b);

// Who the calls run as: the effective user and every group the process is a member of, and
// whose entries the host trusts in a folder others may write (IsPlantedByAnother).
struct CallerIdentity {
  CallerIdentity() = default;
  CallerIdentity(std::uint32_t user, std::vector<std::uint32_t> groups)
      : user(user), groups(std::move(groups)) {}

  std::uint32_t user = 0;
  std::vector<std::uint32_t> groups;
  // Owners trusted besides the caller and the folder's owner (Windows: Administrators, SYSTEM).
  std::vector<std::uint32_t> trusted_owners;
  // Every folder counts as one others may write, not only sticky folders open to all (a host
  // whose folders' access lists are not judged).
  bool every_folder_shared = false;

  bool IsRoot() const { return user == 0; }
  bool IsMemberOf(std::uint32_t group) const;
};

// How OpenAt opens an existing name: never created, never truncated. kProbe reads without
// waiting: a FIFO or a device planted under the name does not block the opening.
enum class OpenPurpose : std::uint8_t { kRead, kWrite, kProbe };

// Whether OpenAt and InspectAt follow a final symbolic link. Callers follow links themselves
// and leave kFollow to links the kernel alone can resolve (/proc/self/fd/1 to a pipe).
enum class LinkUse : std::uint8_t { kNoFollow, kFollow };

// Temporary files are named ".powconv-" and 8 letters or digits, whatever the name they replace,
// so that any name the host accepts can be replaced. The second name a backup takes for a
// moment, the old file itself linked beside its name, is ".powconv-old-" and 8 of them.
inline constexpr std::string_view kTempFilePrefix = ".powconv-";
inline constexpr std::string_view kBackupTempPrefix = ".powconv-old-";
bool IsTempFileName(std::string_view name);
bool IsBackupTempFileName(std::string_view name);
// A fresh suffix for a temporary name: 8 random capital letters and digits. Never fails.
std::string UniqueSuffix();

struct DirectoryEntry {
  DirectoryEntry() = default;
  DirectoryEntry(std::string name, bool is_directory, std::string short_name = {},
                 bool hidden = false)
      : name(std::move(name)),
        is_directory(is_directory),
        short_name(std::move(short_name)),
        hidden(hidden) {}

  std::string name;
  bool is_directory = false;
  std::string short_name;  // the volume's own 8.3 name where it keeps one (Windows), else empty
  bool hidden = false;     // marked hidden or system by the host (Windows)
};

// Where the walk of a host path starts (a host path of its own: "/", "C:"; none for a path
// relative to the working folder) and the components it walks from there.
struct HostPath {
  std::optional<std::string> start;
  std::vector<std::string> components;
};

// A drive letter the host has itself: its root and its current folder, host paths.
struct HostDrive {
  std::string root;
  std::string current;
};

// How a device path is opened: never created or truncated, except that a write-only device path
// that does not exist is created (so a printer can be a plain file).
enum class DeviceAccess : std::uint8_t { kWrite, kReadWrite };

// The failure number of a failure that has no number of its own (maps to code 51).
inline constexpr unsigned kUnnamedSystemFailure = 31;
inline constexpr unsigned kFunctionNotSupported = 1;
inline constexpr unsigned kAccessDenied = 5;
// The words of failure 5 for a folder where a file was wanted.
inline constexpr std::string_view kIsAFolder = "is a folder, not a file";
// The words of CheckWritable's failure 5 when the file's own permissions refuse the caller.
inline constexpr std::string_view kReadOnlyFile = "the file is read-only";
inline constexpr unsigned kFileNotFound = 2;
inline constexpr unsigned kPathNotFound = 3;
inline constexpr unsigned kTooManyOpenFiles = 4;

inline constexpr std::uint8_t kDeviceWriteProtected = 0;
inline constexpr std::uint8_t kDeviceNotReady = 2;

// Which kind of host call failed, for the adapters: an I/O error is a different device failure
// for each.
enum class HostCallKind : std::uint8_t { kRead, kWrite, kOther };

// The device failure of an I/O error in a call of `kind`: 11 read fault, 10 write fault, 12
// general failure.
constexpr std::uint8_t DeviceFailureOfIoError(HostCallKind kind) {
  switch (kind) {
    case HostCallKind::kRead:
      return 11;
    case HostCallKind::kWrite:
      return 10;
    case HostCallKind::kOther:
      break;
  }
  return 12;
}

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // --- Files and devices ---

  // Opens a device path as `access` says.
  virtual FileHandle OpenDevice(const std::string& path, DeviceAccess access,
                                HostStatus& status) = 0;

  // The host's own path of a printer or serial port, opened when none is mapped; empty (this
  // default) when the host has none. Never fails.
  virtual std::string OwnPortPath(DeviceName device) const;

  // Sets the speed of a serial line; does nothing on a handle that is not a terminal. An
  // unsupported speed is failure 1.
  virtual void SetBaudRate(FileHandle file, unsigned baud, HostStatus& status) = 0;

  // Reads up to `size` bytes into `buffer`; fewer only at the end of the file. Returns the count.
  virtual std::size_t Read(FileHandle file, char* buffer, std::size_t size, HostStatus& status) = 0;

  // Writes `bytes` and returns how many the host took. A full disk (or quota, or file-size
  // limit) is not a failure here: it is a count below bytes.size(), with the host's words in
  // status.message.
  virtual std::size_t Write(FileHandle file, std::string_view bytes, HostStatus& status) = 0;

  // Moves to the start or the end and returns the new position (at the end: the length). A
  // stream that cannot be positioned stays where it is and returns 0.
  virtual std::uint64_t Seek(FileHandle file, SeekOrigin origin, HostStatus& status) = 0;

  // Releases the handle, also when the status reports a failure.
  virtual void Close(FileHandle file, HostStatus& status) = 0;

  // Forces the file's data to the medium.
  virtual void SyncFile(FileHandle file, HostStatus& status) = 0;

  // --- Folders ---

  // The process's working folder.
  virtual std::string WorkingFolder(HostStatus& status) = 0;

  // The bytes free for the user on the file system holding `folder`.
  virtual std::uint64_t FreeSpace(const std::string& folder, HostStatus& status) = 0;

  // --- Open folders ---

  // Opens the folder at `path`, following links: only for a walk's starting point (the root,
  // the working folder, a drive's mapped folder), never for a name someone typed.
  virtual FolderHandle OpenFolder(const std::string& path, HostStatus& status) = 0;

  // Opens the folder `name` in `folder`; a link there is not followed (failure 3), nor is
  // anything that is not a folder. ".." is the parent.
  virtual FolderHandle OpenFolderAt(FolderHandle folder, const std::string& name,
                                    HostStatus& status) = 0;

  // Releases the folder; never fails.
  virtual void CloseFolder(FolderHandle folder) = 0;

  // The folder itself: owner, mode (the sticky bit), device and inode.
  virtual FileInfo InspectFolder(FolderHandle folder, HostStatus& status) = 0;

  // What `name` in `folder` is, a link itself unless `links` is kFollow; kind kMissing when
  // there is nothing (not a failure).
  virtual FileInfo InspectAt(FolderHandle folder, const std::string& name, LinkUse links,
                             HostStatus& status) = 0;

  // The target text of the link `name` in `folder`.
  virtual std::string ReadLinkAt(FolderHandle folder, const std::string& name,
                                 HostStatus& status) = 0;

  // Every name in `folder` but "." and "..", in the host's order; an entry is a folder when it
  // is one or is a link to one.
  virtual void ListFolderAt(FolderHandle folder, std::vector<DirectoryEntry>& entries,
                            HostStatus& status) = 0;

  // Opens the existing `name` in `folder` for `purpose` (a link only when `links` is kFollow:
  // otherwise failure 3). Blocks like the host (a FIFO with no other end), returning failure 31
  // when a signal interrupts the wait.
  virtual FileHandle OpenAt(FolderHandle folder, const std::string& name, OpenPurpose purpose,
                            LinkUse links, HostStatus& status) = 0;

  // What the open file is.
  virtual FileInfo InspectOpen(FileHandle file, HostStatus& status) = 0;

  // Makes reads and writes of a file opened without waiting (kProbe) wait again.
  virtual void SetBlocking(FileHandle file, HostStatus& status) = 0;

  // --- Writing a new file beside the one it replaces ---

  // Creates a file with no name in `folder`, open for writing, with `permissions` less the
  // umask: it vanishes with its last handle. Failure 1 where the file system has none.
  virtual FileHandle CreateUnnamedAt(FolderHandle folder, std::uint32_t permissions,
                                     HostStatus& status) = 0;

  // Creates a new temporary file in `folder` exclusively under a fresh temporary name (see
  // kTempFilePrefix), which goes into `name`; open for writing, `permissions` less the umask.
  virtual FileHandle CreateNamedTempAt(FolderHandle folder, std::uint32_t permissions,
                                       std::string& name, HostStatus& status) = 0;

  // Gives the open `file` a fresh name in `folder` made of `prefix` (kTempFilePrefix or
  // kBackupTempPrefix) and 8 letters or digits, which goes into `name`.
  virtual void LinkUnnamedAt(FileHandle file, FolderHandle folder, std::string_view prefix,
                             std::string& name, HostStatus& status) = 0;

  // Takes the exclusive lock of the open file without waiting: false, not a failure, when
  // another open file holds it. Released when the file is closed.
  virtual bool TryLock(FileHandle file, HostStatus& status) = 0;

  // Refuses as the host would refuse opening the existing `name` in `folder` for writing,
  // for the effective user: failure 5 (kReadOnlyFile when the file's permissions refuse, other
  // words for an immutable or append-only file), device failure 0 on a read-only file system.
  virtual void CheckWritable(FolderHandle folder, const std::string& name, HostStatus& status) = 0;

  // Gives the open file this owner and group: failure 5 unless the caller is root, or is the
  // owner and a member of the group.
  virtual void SetOwner(FileHandle file, std::uint32_t owner, std::uint32_t group,
                        HostStatus& status) = 0;

  // Sets the open file's permission bits, set-ID bits included (07777).
  virtual void SetMode(FileHandle file, std::uint32_t mode, HostStatus& status) = 0;

  // Sets the open file's access and modification times.
  virtual void SetFileTimes(FileHandle file, std::int64_t accessed_ns, std::int64_t modified_ns,
                            HostStatus& status) = 0;

  // Renames `from` over `to`, both in `folder`, in one step; a link at `to` is replaced, never
  // followed.
  virtual void RenameAt(FolderHandle folder, const std::string& from, const std::string& to,
                        HostStatus& status) = 0;

  // Removes the file (not a folder) `name` in `folder`.
  virtual void RemoveAt(FolderHandle folder, const std::string& name, HostStatus& status) = 0;

  // Forces the folder's entries (a rename into it) to the medium.
  virtual void SyncFolder(FolderHandle folder, HostStatus& status) = 0;

  // Forces every written file of the file system that holds `folder` to the medium: one call
  // for a whole batch of files instead of one sync per file.
  virtual void SyncFileSystem(FolderHandle folder, HostStatus& status) = 0;

  // Who the calls run as.
  virtual CallerIdentity Caller() = 0;

  // The process's standard input as a handle for Read; never closed. kNoFile where this file
  // system has none.
  virtual FileHandle StandardInput() { return FileHandle::kNoFile; }

  // --- The host's names ---

  // A host path split for the walk: POSIX's "/" or the working folder, then the components
  // between slashes (empty ones kept, the walk takes them as ".").
  virtual HostPath SplitHostPath(std::string_view path) const;

  // The characters that separate folders in the host's paths: '/' on POSIX; '/' and '\' on
  // Windows.
  virtual std::string_view Separators() const { return "/"; }

  // The drive `letter` (upper case) as the host has it; nullopt where it has none. POSIX has
  // drive C alone, its root "/" and its current folder the working folder.
  virtual std::optional<HostDrive> Drive(char letter, HostStatus& status);

  // Whether a rename in `folder` replaces a file that is still open (POSIX; Windows where the
  // volume has POSIX semantics): where not, the replaced file must be closed first.
  virtual bool RenamesOverOpenFiles(FolderHandle) { return true; }

  // The drive a name without one is on: C on POSIX, the working folder's on Windows.
  virtual char CurrentDrive(HostStatus&) { return 'C'; }

  // True for a component the host would take for something else than a name in a folder,
  // refused by name before any call (Windows' device names); none on POSIX.
  virtual bool RefusesName(std::string_view) const { return false; }

  // True where names in a folder are found regardless of letter case, so that the host's own
  // spelling is looked up before a name is replaced (Windows).
  virtual bool NamesIgnoreCase() const { return false; }
};

// The folder part of a host path ("/" for "/X", "." for "X") and its last component, split at
// the last of the host's `separators` (FileSystem::Separators).
std::string FolderOf(std::string_view path, std::string_view separators = "/");
std::string_view LeafOf(std::string_view path, std::string_view separators = "/");

}  // namespace powconv
