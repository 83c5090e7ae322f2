/*
 * Answers the whole FileSystem interface without touching a disk or a device. Methods that take a
 * HostStatus pass it to one shared helper, which marks it as failed, and then return an empty or
 * "no handle" value. A caller therefore learns of the refusal from the status, not from the value.
 * The single instance is handed out by reference and has no fields, so calls need no order among
 * themselves.
 */
#include "host/windows/file_system_placeholder.h"

namespace powconv {

namespace {

// The parameter names stay commented out because the arguments are never read: a refusal does not
// depend on the path, the handle or the purpose given.
class FileSystemPlaceholder final : public FileSystem {
 public:
  FileHandle OpenDevice(const std::string& /*path*/, DeviceAccess /*access*/,
                        HostStatus& status) override {
    Refuse(status);
    // kNoFile goes with the failed status, so no handle exists that would later have to be closed.
    return FileHandle::kNoFile;
  }
  void SetBaudRate(FileHandle /*file*/, unsigned /*baud*/, HostStatus& status) override {
    Refuse(status);
  }
  std::size_t Read(FileHandle /*file*/, char* /*buffer*/, std::size_t /*size*/,
                   HostStatus& status) override {
    Refuse(status);
    // Zero bytes with a failed status: the count alone could pass for the end of a file, so the
    // status has to be looked at first. The buffer is left as it was.
    return {};
  }
  std::size_t Write(FileHandle /*file*/, std::string_view /*bytes*/, HostStatus& status) override {
    Refuse(status);
    return {};
  }
  std::uint64_t Seek(FileHandle /*file*/, SeekOrigin /*origin*/, HostStatus& status) override {
    Refuse(status);
    return {};
  }
  void Close(FileHandle /*file*/, HostStatus& status) override { Refuse(status); }
  void SyncFile(FileHandle /*file*/, HostStatus& status) override { Refuse(status); }
  std::string WorkingFolder(HostStatus& status) override {
    Refuse(status);
    return {};
  }
  std::uint64_t FreeSpace(const std::string& /*folder*/, HostStatus& status) override {
    Refuse(status);
    // The 0 is only the value-initialized result, not a measurement of a full disk; the failed
    // status tells the two apart.
    return {};
  }
  FolderHandle OpenFolder(const std::string& /*path*/, HostStatus& status) override {
    Refuse(status);
    return FolderHandle::kNoFolder;
  }
  FolderHandle OpenFolderAt(FolderHandle /*folder*/, const std::string& /*name*/,
                            HostStatus& status) override {
    Refuse(status);
    return FolderHandle::kNoFolder;
  }
  // There is no status to refuse through, and OpenFolder and OpenFolderAt hand out only kNoFolder,
  // so nothing is held that needs releasing.
  void CloseFolder(FolderHandle /*folder*/) override {}
  FileInfo InspectFolder(FolderHandle /*folder*/, HostStatus& status) override {
    Refuse(status);
    return {};
  }
  FileInfo InspectAt(FolderHandle /*folder*/, const std::string& /*name*/, LinkUse /*links*/,
                     HostStatus& status) override {
    Refuse(status);
    return {};
  }
  std::string ReadLinkAt(FolderHandle /*folder*/, const std::string& /*name*/,
                         HostStatus& status) override {
    Refuse(status);
    return {};
  }
  void ListFolderAt(FolderHandle /*folder*/, std::vector<DirectoryEntry>& /*entries*/,
                    HostStatus& status) override {
    // `entries` is neither cleared nor filled, so whatever the caller had in it is still there
    // after the refusal.
    Refuse(status);
  }
  FileHandle OpenAt(FolderHandle /*folder*/, const std::string& /*name*/, OpenPurpose /*purpose*/,
                    LinkUse /*links*/, HostStatus& status) override {
    Refuse(status);
    return FileHandle::kNoFile;
  }
  FileInfo InspectOpen(FileHandle /*file*/, HostStatus& status) override {
    Refuse(status);
    return {};
  }
  void SetBlocking(FileHandle /*file*/, HostStatus& status) override { Refuse(status); }
  FileHandle CreateUnnamedAt(FolderHandle /*folder*/, std::uint32_t /*permissions*/,
                             HostStatus& status) override {
    Refuse(status);
    return FileHandle::kNoFile;
  }
  FileHandle CreateNamedTempAt(FolderHandle /*folder*/, std::uint32_t /*permissions*/,
                               std::string& /*name*/, HostStatus& status) override {
    Refuse(status);
    // `name` is not assigned, as in LinkUnnamedAt below; it names no file after a refusal.
    return FileHandle::kNoFile;
  }
  void LinkUnnamedAt(FileHandle /*file*/, FolderHandle /*folder*/, std::string_view /*prefix*/,
                     std::string& /*name*/, HostStatus& status) override {
    Refuse(status);
  }
  bool TryLock(FileHandle /*file*/, HostStatus& status) override {
    Refuse(status);
    // False here means the call was refused, not that the lock was tried.
    return false;
  }
  void CheckWritable(FolderHandle /*folder*/, const std::string& /*name*/,
                     HostStatus& status) override {
    Refuse(status);
  }
  void SetOwner(FileHandle /*file*/, std::uint32_t /*owner*/, std::uint32_t /*group*/,
                HostStatus& status) override {
    Refuse(status);
  }
  void SetMode(FileHandle /*file*/, std::uint32_t /*mode*/, HostStatus& status) override {
    Refuse(status);
  }
  void SetFileTimes(FileHandle /*file*/, std::int64_t /*accessed_ns*/, std::int64_t /*modified_ns*/,
                    HostStatus& status) override {
    Refuse(status);
  }
  void RenameAt(FolderHandle /*folder*/, const std::string& /*from*/, const std::string& /*to*/,
                HostStatus& status) override {
    Refuse(status);
  }
  void RemoveAt(FolderHandle /*folder*/, const std::string& /*name*/, HostStatus& status) override {
    Refuse(status);
  }
  void SyncFolder(FolderHandle /*folder*/, HostStatus& status) override { Refuse(status); }
  void SyncFileSystem(FolderHandle /*folder*/, HostStatus& status) override { Refuse(status); }
  // Without a status it cannot refuse, so it gives a value-initialized identity that says nothing
  // about the real user.
  CallerIdentity Caller() override { return {}; }

 private:
  // Both fields are overwritten, so an earlier failure left in the same status is lost. A new
  // method with a status must call this before it returns, or the caller would take its empty
  // result for a real one.
  static void Refuse(HostStatus& status) {
    status.system_failure = kFunctionNotSupported;
    status.message = "the Windows file system is not built yet";
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  // Built at the first call and shared by later ones, so the reference stays good until static
  // objects are destroyed at exit.
  static FileSystemPlaceholder files;
  return files;
}

}  // namespace powconv
