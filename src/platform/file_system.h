// The host's files, folders and devices, as small calls that each do one thing. Every call
// reports its failure in a HostStatus: an operating-system failure number (2 file not found,
// 3 path not found, 4 too many open files, 5 access denied, 17 not the same device, 18 no more
// files, numbers above 18 for failures without a number of their own) or a device failure number
// (0 write-protected, 2 not ready, 10 write fault, 11 read fault), plus the host's own message.
// Callers wrap each call in CallFileService. Paths are host paths (see host_names.h for how the
// system's names become host paths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/file_service.h"

namespace powconv {

// An open file or device. kNoFile is never returned by a call that succeeded.
enum class FileHandle : int { kNoFile = -1 };

// A directory search begun by FindFirst.
enum class SearchHandle : int { kNoSearch = -1 };

enum class SeekOrigin : std::uint8_t { kStart, kEnd };

// What a path names, after following symbolic links.
enum class FileKind : std::uint8_t {
  kMissing,  // nothing there (not a failure)
  kRegular,
  kDirectory,
  kCharacterDevice,
  kFifo,
  kOther,  // sockets, block devices
};

struct FileInfo {
  FileKind kind = FileKind::kMissing;
  std::uint32_t mode = 0;  // permission bits with set-user-ID, set-group-ID and sticky (07777)
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // modification time, nanoseconds since 1970
};

struct DirectoryEntry {
  std::string name;
  bool is_directory = false;
};

// How a device path is opened: never created or truncated, except that a write-only device path
// that does not exist is created (so a printer can be a plain file).
enum class DeviceAccess : std::uint8_t { kWrite, kReadWrite };

// The failure number of a failure that has no number of its own (maps to code 51).
inline constexpr unsigned kUnnamedSystemFailure = 31;
inline constexpr unsigned kFileNotFound = 2;
inline constexpr unsigned kPathNotFound = 3;
inline constexpr unsigned kNoMoreFiles = 18;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // --- Files and devices ---

  // Opens an existing file read-only: 2 when it does not exist, 3 when a folder on the way does
  // not.
  virtual FileHandle OpenForReading(const std::string& path, HostStatus& status) = 0;

  // Creates a file for writing (mode 0666 less the umask), emptying an existing one.
  virtual FileHandle CreateOrTruncate(const std::string& path, HostStatus& status) = 0;

  // Opens a device path as `access` says.
  virtual FileHandle OpenDevice(const std::string& path, DeviceAccess access,
                                HostStatus& status) = 0;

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

  // --- Folders and the directory listing ---

  // The process's working folder.
  virtual std::string WorkingFolder(HostStatus& status) = 0;

  // Every name in `folder` but "." and "..", in the host's order: 3 when it does not exist.
  virtual void ListFolder(const std::string& folder, std::vector<DirectoryEntry>& entries,
                          HostStatus& status) = 0;

  // Starts a search of `folder` for ordinary files and folders (not hidden ones, whose names
  // start with a point; "." and ".." are listed) matching `pattern` (MatchesWildcard) and puts
  // the first into `entry`: 2 when nothing matches, 3 when the folder does not exist. The search
  // ends by itself when it fails.
  virtual SearchHandle FindFirst(const std::string& folder, std::string_view pattern,
                                 DirectoryEntry& entry, HostStatus& status) = 0;

  // The next match: 18 when there is none more, which ends the search.
  virtual void FindNext(SearchHandle search, DirectoryEntry& entry, HostStatus& status) = 0;

  // Ends a search that has not ended by itself; never fails.
  virtual void EndSearch(SearchHandle search) = 0;

  // The bytes free for the user on the file system holding `folder`.
  virtual std::uint64_t FreeSpace(const std::string& folder, HostStatus& status) = 0;

  // --- Replacing a file safely ---

  // What `path` names, following symbolic links; a missing path is kind kMissing, not a failure.
  virtual FileInfo Inspect(const std::string& path, HostStatus& status) = 0;

  // The path a write to `path` really lands on: symbolic links are followed (relative targets
  // from the link's folder) until a path that is not a link, which need not exist. A loop is 3.
  virtual std::string ResolveTarget(const std::string& path, HostStatus& status) = 0;

  // Creates a new, empty file exclusively in `folder`, named ".<stem>.<unique>", open for
  // writing, with `permissions` less the umask; its path goes into `temp_path`.
  virtual FileHandle CreateTempFile(const std::string& folder, std::string_view stem,
                                    std::uint32_t permissions, std::string& temp_path,
                                    HostStatus& status) = 0;

  // Gives the open file the owner and group of `from` where the host permits it (a refusal is
  // not a failure), then its mode, so that set-user-ID and set-group-ID bits survive.
  virtual void ApplyOwnerAndMode(FileHandle file, const FileInfo& from, HostStatus& status) = 0;

  // Sets the open file's modification time.
  virtual void SetModificationTime(FileHandle file, std::int64_t modified_ns,
                                   HostStatus& status) = 0;

  // Renames `from` over `to` in one step: 17 when they lie on different file systems.
  virtual void Rename(const std::string& from, const std::string& to, HostStatus& status) = 0;

  // Forces a folder's entries (a rename into it) to the medium.
  virtual void SyncFolder(const std::string& folder, HostStatus& status) = 0;

  // Forces every written file of the file system that holds `folder` to the medium: one call
  // for a whole batch of files instead of one sync per file.
  virtual void SyncFileSystem(const std::string& folder, HostStatus& status) = 0;

  // Removes a file (not a folder).
  virtual void Remove(const std::string& path, HostStatus& status) = 0;

  // The whole contents of a file.
  virtual std::string ReadWholeFile(const std::string& path, HostStatus& status) = 0;
};

// The folder part of a host path ("/" for "/X", "." for "X") and its last component.
std::string FolderOf(std::string_view path);
std::string_view LeafOf(std::string_view path);

// True when `name` matches `pattern` regardless of letter case: "*" stands for any run of
// characters, "?" for any one; a pattern ending in ".*" also matches a name without a point.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace powconv
