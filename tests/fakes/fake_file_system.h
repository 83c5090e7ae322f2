// An in-memory FileSystem for tests: folders, files, symbolic links and devices, with failures
// injected at a chosen call. Paths are absolute or relative to the working folder ("/" unless
// set); "." and ".." are understood, and links are followed only as the last component. Files
// built by the test get mode 0644 and owner and group 1000; files the calls create get the
// caller's user and first group and their permissions less a umask of 022. The caller is root
// unless SetCaller says otherwise; the access, owner and link-owner rules are the host's. Names
// are at most 255 bytes long, as InspectAt tells. Threads may share it; the file system
// contract (tests/files/file_system_contract.h) holds it to the host's answers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/file_system.h"

namespace powconv {

// The calls that can fail, one per FileSystem call that reports a status.
enum class FsCall : std::uint8_t {
  kOpenDevice,
  kSetBaudRate,
  kRead,
  kWrite,
  kSeek,
  kClose,
  kSyncFile,
  kWorkingFolder,
  kFreeSpace,
  kSetFileTimes,
  kOpenFolder,
  kOpenFolderAt,
  kInspectFolder,
  kInspectAt,
  kReadLinkAt,
  kListFolderAt,
  kOpenAt,
  kInspectOpen,
  kSetBlocking,
  kCreateUnnamedAt,
  kCreateNamedTempAt,
  kLinkUnnamedAt,
  kTryLock,
  kCheckWritable,
  kSetOwner,
  kSetMode,
  kRenameAt,
  kRemoveAt,
  kSyncFolder,
  kSyncFileSystem,
  kAny,  // counts every call; only for FailAt
};

// What an injected fault does to the call it hits.
struct InjectedFault {
  std::optional<unsigned> system_failure;      // the call is refused with this failure number
  std::optional<std::uint8_t> device_failure;  // a device fails during the call...
  bool completes = false;                      // ...which is then carried out all the same
  std::optional<std::size_t> short_write;      // a write takes only this many bytes
  std::optional<int> stop_signal;              // this stop signal arrives, the call goes on

  static InjectedFault System(unsigned number) { return {number, {}, false, {}, {}}; }
  static InjectedFault Device(std::uint8_t number, bool completes = false) {
    return {{}, number, completes, {}, {}};
  }
  static InjectedFault ShortWrite(std::size_t taken) { return {{}, {}, false, taken, {}}; }
  static InjectedFault Stop(int signal_number) { return {{}, {}, false, {}, signal_number}; }
};

// How a device node behaves.
enum class FakeDevice : std::uint8_t {
  kNull,  // takes every write, reads nothing
  kFull,  // takes no byte: a full disk, like /dev/full
  kSink,  // keeps what is written (Contents), reads what SetDeviceInput gave it
};

class FakeFileSystem final : public FileSystem {
 public:
  FakeFileSystem();

  // --- Building the tree (folders on the way are created) ---
  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, std::string contents, std::uint32_t mode = 0644);
  void AddSymlink(const std::string& path, const std::string& target);
  // A second name of the file at `existing`.
  void AddHardLink(const std::string& existing, const std::string& path);
  void AddDevice(const std::string& path, FakeDevice behaviour);
  // Gives the host own ports, as Windows has: "<folder>/LPT1" and so on (none by default).
  void SetOwnPortFolder(std::string folder) { own_port_folder_ = std::move(folder); }
  void AddFifo(const std::string& path);
  void SetDeviceInput(const std::string& path, std::string input);
  void SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group);
  // Also for a link itself or a folder, which SetOwner would follow.
  void SetOwnerOfEntry(const std::string& path, std::uint32_t owner, std::uint32_t group);
  void SetModeOfEntry(const std::string& path, std::uint32_t mode);
  void SetAttributes(const std::string& path, bool immutable, bool append_only);
  // Another writer's rewrite of the file in place, its modification time put back (as
  // rsync --inplace -t does): only the status-change time tells.
  void RewriteKeepingTime(const std::string& path, std::string contents);
  // Everything under `folder` lies on a read-only file system.
  void SetReadOnly(const std::string& folder);
  // Without unnamed files, as on file systems that lack them.
  void SetUnnamedFiles(bool supported);
  void SetCaller(CallerIdentity caller);
  void SetWorkingFolder(const std::string& path);
  void SetFreeSpace(std::uint64_t bytes);
  // At most `count` files and folders open at once, a listing's own handle included: beyond,
  // failure 4 (too many open files).
  void SetHandleLimit(std::size_t count);
  // The host's rules for names, as a Windows host has them: the drives it has itself and the
  // current one, and the names it refuses (FileSystem::RefusesName).
  void SetHostDrives(std::map<char, HostDrive> drives, char current);
  void SetRefusedNames(std::vector<std::string> names);
  // Renames refuse to replace a file still open (failure 5), as Windows without POSIX semantics.
  void SetRenamesOverOpenFiles(bool renames);

  // --- Looking at it ---
  bool Exists(const std::string& path) const;  // follows a final link
  std::string Contents(const std::string& path) const;
  FileInfo InfoOf(const std::string& path) const;
  std::vector<std::string> NamesIn(const std::string& folder) const;  // hidden ones included
  std::size_t OpenFileCount() const;
  std::size_t OpenFolderCount() const;
  // The path an open folder stands for; empty for a handle that is not open.
  std::string PathOf(FolderHandle folder) const;
  // True when an open file holds the lock of the file at `path`.
  bool IsLocked(const std::string& path) const;
  std::uint64_t CallCount(FsCall call) const;

  // --- Faults ---
  // `fault` hits the `nth` call of kind `call` from now on (1: the next one); kAny counts every
  // call. Each fault hits once.
  void FailAt(FsCall call, std::uint64_t nth, InjectedFault fault);
  void ClearFaults();

  // --- FileSystem ---
  FileHandle OpenDevice(const std::string& path, DeviceAccess access, HostStatus& status) override;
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
  void RenameAt(FolderHandle folder, const std::string& from, const std::string& to,
                HostStatus& status) override;
  void RemoveAt(FolderHandle folder, const std::string& name, HostStatus& status) override;
  void SyncFolder(FolderHandle folder, HostStatus& status) override;
  void SyncFileSystem(FolderHandle folder, HostStatus& status) override;
  CallerIdentity Caller() override;
  std::optional<HostDrive> Drive(char letter, HostStatus& status) override;
  char CurrentDrive(HostStatus& status) override;
  bool RefusesName(std::string_view name) const override;
  bool RenamesOverOpenFiles(FolderHandle folder) override;

  void SetFileTimes(FileHandle file, std::int64_t accessed_ns, std::int64_t modified_ns,
                    HostStatus& status) override;

 private:
  struct Node {
    FileKind kind = FileKind::kRegular;
    FakeDevice device = FakeDevice::kNull;
    std::string data;   // a file's bytes, a sink's output
    std::string input;  // what a sink device gives to reads
    std::string link;   // non-empty: a symbolic link to this path
    std::uint32_t mode = 0644;
    std::uint32_t owner = 1000;
    std::uint32_t group = 1000;
    std::int64_t modified_ns = 0;
    std::int64_t accessed_ns = 0;
    std::int64_t changed_ns = 0;
    std::uint64_t inode = 0;
    bool immutable = false;
    bool append_only = false;
    int locked_by = 0;     // the open file that holds the lock; 0 for none
    bool unnamed = false;  // made without a name and not linked yet
  };
  struct OpenFile {
    std::shared_ptr<Node> node;
    std::uint64_t position = 0;
    bool readable = false;
    bool writable = false;
    bool append = false;
  };
  struct PendingFault {
    FsCall call;
    std::uint64_t at_count;
    InjectedFault fault;
  };

  // The folders of `normal_path` that are not there yet, and itself.
  void AddFolders(const std::string& normal_path);
  // Counts the call and applies a fault aimed at it. False: the call must do nothing more.
  bool Begin(FsCall call, HostStatus& status, std::optional<std::size_t>* short_write = nullptr);
  std::string Normal(const std::string& path) const;
  std::shared_ptr<Node> Find(const std::string& normal_path) const;
  std::string Follow(std::string normal_path) const;
  std::shared_ptr<Node> FindFollowing(const std::string& path) const;
  unsigned MissingFailure(const std::string& normal_path) const;
  bool HasFolder(const std::string& normal_path) const;
  std::shared_ptr<Node> Make(const std::string& normal_path, FileKind kind);
  OpenFile* Opened(FileHandle file, HostStatus& status);
  FileHandle Register(std::shared_ptr<Node> node, bool readable, bool writable, bool append);
  // False, with failure 4, when no handle is left under the limit.
  bool HasRoomForHandle(HostStatus& status) const;
  FolderHandle RegisterFolder(std::string normal_path);
  std::vector<DirectoryEntry> Children(const std::string& normal_folder) const;
  // The folder an open folder handle stands for, or nullptr with failure 6.
  const std::string* FolderPath(FolderHandle folder, HostStatus& status) const;
  // The path of `name` in the open `folder`; none, with failure 6 for a handle that is not open
  // or 3 for a name longer than a host's names.
  std::optional<std::string> PathAt(FolderHandle folder, const std::string& name,
                                    HostStatus& status) const;
  // Refuses the path of a folder that is not there, as the host would.
  void RefuseMissingFolder(const std::string& normal_path, HostStatus& status) const;
  FileInfo EntryInfo(const Node& node) const;
  // Some open file holds the node.
  bool IsOpen(const Node& node) const;
  // The names the node has.
  std::size_t NameCount(const Node& node) const;
  bool IsReadOnly(const std::string& normal_path) const;
  // The caller may write the node by its permission bits.
  bool MayWrite(const Node& node) const;
  // The caller may rename or remove `entry` in `folder`: it may write there, and in a sticky
  // folder it is root or owns the entry or the folder.
  bool MayRemoveFrom(const Node& folder, const Node& entry) const;
  std::string FreshTempName(const std::string& normal_folder, std::string_view prefix);
  // The node's status changes now.
  void Touch(Node& node) { node.changed_ns = clock_ns_++; }
  // Refuses (read-only, or no write permission) unless the caller may create files there.
  bool MayCreateIn(const std::string& normal_folder, HostStatus& status) const;
  // A regular file of the caller's with `permissions` less the umask, in no folder yet.
  std::shared_ptr<Node> NewFile(std::uint32_t permissions);

  // Every call, the test's own included, holds it: threads may share the fake as they share the
  // host's file system. The fake never waits inside a call, so holding it throughout is safe.
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::string own_port_folder_;
  std::unordered_map<int, OpenFile> open_files_;
  std::unordered_map<int, std::string> folders_;
  std::vector<std::string> read_only_;
  CallerIdentity caller_{0, {0}};
  bool unnamed_files_ = true;
  std::uint64_t last_inode_ = 0;
  int last_folder_ = 100;
  std::vector<PendingFault> faults_;
  std::array<std::uint64_t, static_cast<std::size_t>(FsCall::kAny) + 1> counts_{};
  std::string working_folder_ = "/";
  std::uint64_t free_space_ = 362496;
  std::size_t handle_limit_ = ~std::size_t{0};
  std::optional<std::map<char, HostDrive>> drives_;  // none: the POSIX host's drive C
  char current_drive_ = 'C';
  std::vector<std::string> refused_names_;
  bool renames_over_open_files_ = true;
  std::int64_t clock_ns_ = 1'000'000'000;
  int last_handle_ = 2;
  unsigned last_temp_ = 0;
};

}  // namespace powconv
