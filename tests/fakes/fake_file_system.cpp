#include "fakes/fake_file_system.h"

#include <algorithm>
#include <cstring>

namespace powconv {

namespace {

constexpr unsigned kInvalidHandle = 6;
constexpr std::uint64_t kDevice = 1;
constexpr std::uint8_t kDeviceWriteProtected = 0;
constexpr int kMaxLinkHops = 40;
constexpr std::size_t kLongestName = 255;

void Refuse(HostStatus& status, unsigned failure, const char* message) {
  status.system_failure = failure;
  status.message = message;
}

void RefuseReadOnly(HostStatus& status) {
  status.device_failure = kDeviceWriteProtected;
  status.message = "Read-only file system";
}

std::string Join(const std::string& folder, std::string_view name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

}  // namespace

FakeFileSystem::FakeFileSystem() { Make("/", FileKind::kDirectory); }

// --- Building and looking ---

void FakeFileSystem::AddFolder(const std::string& path) {
  const std::string normal = Normal(path);
  if (normal != "/") AddFolder(FolderOf(normal));
  if (!Find(normal)) Make(normal, FileKind::kDirectory);
}

void FakeFileSystem::AddFile(const std::string& path, std::string contents, std::uint32_t mode) {
  const std::string normal = Normal(path);
  AddFolder(FolderOf(normal));
  auto node = Make(normal, FileKind::kRegular);
  node->data = std::move(contents);
  node->mode = mode;
}

void FakeFileSystem::AddSymlink(const std::string& path, const std::string& target) {
  const std::string normal = Normal(path);
  AddFolder(FolderOf(normal));
  Make(normal, FileKind::kRegular)->link = target;
}

void FakeFileSystem::AddDevice(const std::string& path, FakeDevice behaviour) {
  const std::string normal = Normal(path);
  AddFolder(FolderOf(normal));
  Make(normal, FileKind::kCharacterDevice)->device = behaviour;
}

void FakeFileSystem::AddFifo(const std::string& path) {
  const std::string normal = Normal(path);
  AddFolder(FolderOf(normal));
  Make(normal, FileKind::kFifo)->device = FakeDevice::kSink;
}

void FakeFileSystem::SetDeviceInput(const std::string& path, std::string input) {
  FindFollowing(path)->input = std::move(input);
}

void FakeFileSystem::SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) {
  const auto node = FindFollowing(path);
  node->owner = owner;
  node->group = group;
}

void FakeFileSystem::SetOwnerOfEntry(const std::string& path, std::uint32_t owner,
                                     std::uint32_t group) {
  const auto node = Find(Normal(path));
  node->owner = owner;
  node->group = group;
}

void FakeFileSystem::SetModeOfEntry(const std::string& path, std::uint32_t mode) {
  Find(Normal(path))->mode = mode;
}

void FakeFileSystem::SetAttributes(const std::string& path, bool immutable, bool append_only) {
  const auto node = FindFollowing(path);
  node->immutable = immutable;
  node->append_only = append_only;
}

std::string FakeFileSystem::PathOf(FolderHandle folder) const {
  const auto found = folders_.find(static_cast<int>(folder));
  return found == folders_.end() ? std::string() : found->second;
}

bool FakeFileSystem::IsLocked(const std::string& path) const {
  const auto node = FindFollowing(path);
  return node && node->locked_by != 0;
}

bool FakeFileSystem::Exists(const std::string& path) const {
  return FindFollowing(path) != nullptr;
}

std::string FakeFileSystem::Contents(const std::string& path) const {
  const auto node = FindFollowing(path);
  return node ? node->data : std::string();
}

FileInfo FakeFileSystem::InfoOf(const std::string& path) const {
  const auto node = FindFollowing(path);
  return node ? EntryInfo(*node) : FileInfo{};
}

std::vector<std::string> FakeFileSystem::NamesIn(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : Children(Normal(folder))) names.push_back(entry.name);
  return names;
}

void FakeFileSystem::FailAt(FsCall call, std::uint64_t nth, InjectedFault fault) {
  faults_.push_back({call, CallCount(call) + nth, std::move(fault)});
}

// --- Helpers ---

bool FakeFileSystem::Begin(FsCall call, HostStatus& status,
                           std::optional<std::size_t>* short_write) {
  const std::uint64_t count = ++counts_[static_cast<std::size_t>(call)];
  const std::uint64_t any = ++counts_[static_cast<std::size_t>(FsCall::kAny)];
  if (faults_.empty()) return true;
  const auto hit = std::find_if(faults_.begin(), faults_.end(), [&](const PendingFault& pending) {
    return pending.call == FsCall::kAny ? pending.at_count == any
                                        : pending.call == call && pending.at_count == count;
  });
  if (hit == faults_.end()) return true;
  const InjectedFault fault = hit->fault;
  faults_.erase(hit);
  if (fault.short_write && short_write != nullptr) *short_write = fault.short_write;
  if (fault.device_failure) {
    status.device_failure = fault.device_failure;
    status.message = "injected device failure";
    return fault.completes;
  }
  if (fault.system_failure) {
    Refuse(status, *fault.system_failure, "injected failure");
    return false;
  }
  return true;
}

std::string FakeFileSystem::Normal(const std::string& path) const {
  const std::string full = path.starts_with('/') ? path : Join(working_folder_, path);
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string normal;
  for (const auto part : parts) normal.append("/").append(part);
  return normal.empty() ? "/" : normal;
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::Find(const std::string& normal_path) const {
  const auto found = nodes_.find(normal_path);
  return found == nodes_.end() ? nullptr : found->second;
}

std::string FakeFileSystem::Follow(std::string normal_path) const {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const auto node = Find(normal_path);
    if (!node || node->link.empty()) return normal_path;
    normal_path =
        Normal(node->link.starts_with('/') ? node->link : Join(FolderOf(normal_path), node->link));
  }
  return {};
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::FindFollowing(const std::string& path) const {
  const std::string target = Follow(Normal(path));
  return target.empty() ? nullptr : Find(target);
}

bool FakeFileSystem::HasFolder(const std::string& normal_path) const {
  const auto node = Find(Follow(normal_path));
  return node && node->kind == FileKind::kDirectory;
}

unsigned FakeFileSystem::MissingFailure(const std::string& normal_path) const {
  return HasFolder(FolderOf(normal_path)) ? kFileNotFound : kPathNotFound;
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::Make(const std::string& normal_path,
                                                           FileKind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->mode = kind == FileKind::kDirectory ? 0755 : 0644;
  node->modified_ns = clock_ns_++;
  node->inode = ++last_inode_;
  nodes_[normal_path] = node;
  return node;
}

const std::string* FakeFileSystem::FolderPath(FolderHandle folder, HostStatus& status) const {
  const auto found = folders_.find(static_cast<int>(folder));
  if (found != folders_.end()) return &found->second;
  Refuse(status, kInvalidHandle, "Bad file descriptor");
  return nullptr;
}

FileInfo FakeFileSystem::EntryInfo(const Node& node) const {
  return {node.link.empty() ? node.kind : FileKind::kSymlink,
          node.mode,
          node.owner,
          node.group,
          node.link.empty() ? node.data.size() : node.link.size(),
          node.modified_ns,
          kDevice,
          node.inode,
          node.accessed_ns};
}

bool FakeFileSystem::IsReadOnly(const std::string& normal_path) const {
  return std::ranges::any_of(read_only_, [&](const std::string& folder) {
    return normal_path == folder || normal_path.starts_with(folder == "/" ? "/" : folder + "/");
  });
}

bool FakeFileSystem::MayWrite(const Node& node) const {
  if (caller_.IsRoot()) return true;
  if (node.owner == caller_.user) return (node.mode & 0200) != 0;
  if (caller_.IsMemberOf(node.group)) return (node.mode & 0020) != 0;
  return (node.mode & 0002) != 0;
}

bool FakeFileSystem::MayCreateIn(const std::string& normal_folder, HostStatus& status) const {
  if (IsReadOnly(normal_folder)) {
    RefuseReadOnly(status);
    return false;
  }
  if (!MayWrite(*Find(normal_folder))) {
    Refuse(status, kAccessDenied, "Permission denied");
    return false;
  }
  return true;
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::NewFile(std::uint32_t permissions) {
  auto node = std::make_shared<Node>();
  node->mode = permissions & 0755;
  node->owner = caller_.user;
  node->group = caller_.groups.empty() ? 0 : caller_.groups.front();
  node->modified_ns = clock_ns_++;
  node->inode = ++last_inode_;
  return node;
}

std::string FakeFileSystem::FreshTempName(const std::string& normal_folder) {
  std::string name;
  do {
    const std::string number = std::to_string(++last_temp_);
    name = std::string(kTempFilePrefix) + std::string(8 - number.size(), '0') + number;
  } while (Find(Join(normal_folder, name)));
  return name;
}

FakeFileSystem::OpenFile* FakeFileSystem::Opened(FileHandle file, HostStatus& status) {
  const auto found = open_files_.find(static_cast<int>(file));
  if (found != open_files_.end()) return &found->second;
  Refuse(status, kInvalidHandle, "Bad file descriptor");
  return nullptr;
}

FileHandle FakeFileSystem::Register(std::shared_ptr<Node> node, bool writable, bool append) {
  open_files_.emplace(++last_handle_, OpenFile{std::move(node), 0, writable, append});
  return static_cast<FileHandle>(last_handle_);
}

std::vector<DirectoryEntry> FakeFileSystem::Children(const std::string& normal_folder) const {
  const std::string prefix = normal_folder == "/" ? "/" : normal_folder + "/";
  std::vector<DirectoryEntry> children;
  for (auto it = nodes_.upper_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix);
       ++it) {
    const std::string_view name = std::string_view(it->first).substr(prefix.size());
    if (name.find('/') != std::string_view::npos) continue;
    const auto target = FindFollowing(it->first);
    children.push_back({std::string(name), target && target->kind == FileKind::kDirectory});
  }
  return children;
}

// --- Files and devices ---

FileHandle FakeFileSystem::OpenDevice(const std::string& path, DeviceAccess access,
                                      HostStatus& status) {
  if (!Begin(FsCall::kOpenDevice, status)) return FileHandle::kNoFile;
  const std::string normal = Follow(Normal(path));
  auto node = Find(normal);
  if (!node && access == DeviceAccess::kWrite && !normal.empty() && HasFolder(FolderOf(normal))) {
    node = Make(normal, FileKind::kRegular);
  }
  if (!node) {
    Refuse(status, normal.empty() ? kPathNotFound : MissingFailure(normal), "No such file");
    return FileHandle::kNoFile;
  }
  if (node->kind == FileKind::kDirectory) {
    Refuse(status, kAccessDenied, "Is a directory");
    return FileHandle::kNoFile;
  }
  return Register(node, true, true);
}

void FakeFileSystem::SetBaudRate(FileHandle file, unsigned, HostStatus& status) {
  if (Begin(FsCall::kSetBaudRate, status)) Opened(file, status);
}

std::size_t FakeFileSystem::Read(FileHandle file, char* buffer, std::size_t size,
                                 HostStatus& status) {
  if (!Begin(FsCall::kRead, status)) return 0;
  OpenFile* open = Opened(file, status);
  if (open == nullptr) return 0;
  const std::string& source =
      open->node->kind == FileKind::kRegular ? open->node->data : open->node->input;
  if (open->node->kind != FileKind::kRegular && open->node->device != FakeDevice::kSink) return 0;
  if (open->position >= source.size()) return 0;
  const std::size_t count = std::min<std::size_t>(size, source.size() - open->position);
  std::memcpy(buffer, source.data() + open->position, count);
  open->position += count;
  return count;
}

std::size_t FakeFileSystem::Write(FileHandle file, std::string_view bytes, HostStatus& status) {
  std::optional<std::size_t> short_write;
  if (!Begin(FsCall::kWrite, status, &short_write)) return 0;
  OpenFile* open = Opened(file, status);
  if (open == nullptr) return 0;
  if (!open->writable) {
    Refuse(status, kInvalidHandle, "Bad file descriptor");
    return 0;
  }
  Node& node = *open->node;
  if (node.kind != FileKind::kRegular && node.device == FakeDevice::kNull) return bytes.size();
  if (node.kind != FileKind::kRegular && node.device == FakeDevice::kFull) short_write = 0;
  if (short_write) {
    bytes = bytes.substr(0, *short_write);
    status.message = "No space left on device";
  }
  if (open->append || node.kind != FileKind::kRegular) open->position = node.data.size();
  if (open->position == node.data.size()) {
    node.data.append(bytes);
  } else {
    if (node.data.size() < open->position + bytes.size()) {
      node.data.resize(open->position + bytes.size());
    }
    node.data.replace(open->position, bytes.size(), bytes);
  }
  open->position += bytes.size();
  node.modified_ns = clock_ns_++;
  if (!caller_.IsRoot()) node.mode &= ~std::uint32_t{06000};  // as the kernel does
  return bytes.size();
}

std::uint64_t FakeFileSystem::Seek(FileHandle file, SeekOrigin origin, HostStatus& status) {
  if (!Begin(FsCall::kSeek, status)) return 0;
  OpenFile* open = Opened(file, status);
  if (open == nullptr || open->node->kind != FileKind::kRegular) return 0;
  open->position = origin == SeekOrigin::kStart ? 0 : open->node->data.size();
  return open->position;
}

void FakeFileSystem::Close(FileHandle file, HostStatus& status) {
  const bool performed = Begin(FsCall::kClose, status);
  // Like the host, the handle is released even when the close reports a failure.
  const auto open = open_files_.find(static_cast<int>(file));
  if (open != open_files_.end() && open->second.node->locked_by == static_cast<int>(file)) {
    open->second.node->locked_by = 0;
  }
  if (open_files_.erase(static_cast<int>(file)) == 0 && performed) {
    Refuse(status, kInvalidHandle, "Bad file descriptor");
  }
}

void FakeFileSystem::SyncFile(FileHandle file, HostStatus& status) {
  if (Begin(FsCall::kSyncFile, status)) Opened(file, status);
}

// --- Folders ---

std::string FakeFileSystem::WorkingFolder(HostStatus& status) {
  if (!Begin(FsCall::kWorkingFolder, status)) return {};
  return working_folder_;
}

std::uint64_t FakeFileSystem::FreeSpace(const std::string& folder, HostStatus& status) {
  if (!Begin(FsCall::kFreeSpace, status)) return 0;
  if (!HasFolder(Normal(folder))) {
    Refuse(status, kPathNotFound, "No such directory");
    return 0;
  }
  return free_space_;
}

// --- Open folders ---

FolderHandle FakeFileSystem::OpenFolder(const std::string& path, HostStatus& status) {
  if (!Begin(FsCall::kOpenFolder, status)) return FolderHandle::kNoFolder;
  const std::string normal = Follow(Normal(path));
  if (normal.empty() || !HasFolder(normal)) {
    Refuse(status, kPathNotFound, "No such file or directory");
    return FolderHandle::kNoFolder;
  }
  folders_.emplace(++last_folder_, normal);
  return static_cast<FolderHandle>(last_folder_);
}

FolderHandle FakeFileSystem::OpenFolderAt(FolderHandle folder, const std::string& name,
                                          HostStatus& status) {
  if (!Begin(FsCall::kOpenFolderAt, status)) return FolderHandle::kNoFolder;
  const std::string* base = FolderPath(folder, status);
  if (base == nullptr) return FolderHandle::kNoFolder;
  const std::string normal = Normal(Join(*base, name));
  const auto node = Find(normal);
  if (!node || !node->link.empty() || node->kind != FileKind::kDirectory) {
    Refuse(status, kPathNotFound, node ? "Not a directory" : "No such file or directory");
    return FolderHandle::kNoFolder;
  }
  folders_.emplace(++last_folder_, normal);
  return static_cast<FolderHandle>(last_folder_);
}

void FakeFileSystem::CloseFolder(FolderHandle folder) { folders_.erase(static_cast<int>(folder)); }

FileInfo FakeFileSystem::InspectFolder(FolderHandle folder, HostStatus& status) {
  if (!Begin(FsCall::kInspectFolder, status)) return {};
  const std::string* path = FolderPath(folder, status);
  return path == nullptr ? FileInfo{} : EntryInfo(*Find(*path));
}

FileInfo FakeFileSystem::InspectAt(FolderHandle folder, const std::string& name, LinkUse links,
                                   HostStatus& status) {
  if (!Begin(FsCall::kInspectAt, status)) return {};
  const std::string* base = FolderPath(folder, status);
  if (base == nullptr) return {};
  if (name.size() > kLongestName) {
    Refuse(status, kPathNotFound, "File name too long");
    return {};
  }
  std::string normal = Normal(Join(*base, name));
  if (links == LinkUse::kFollow) normal = Follow(normal);
  if (normal.empty()) {
    Refuse(status, kPathNotFound, "Too many levels of symbolic links");
    return {};
  }
  const auto node = Find(normal);
  return node ? EntryInfo(*node) : FileInfo{};
}

std::string FakeFileSystem::ReadLinkAt(FolderHandle folder, const std::string& name,
                                       HostStatus& status) {
  if (!Begin(FsCall::kReadLinkAt, status)) return {};
  const std::string* base = FolderPath(folder, status);
  if (base == nullptr) return {};
  const auto node = Find(Normal(Join(*base, name)));
  if (!node) {
    Refuse(status, kFileNotFound, "No such file or directory");
  } else if (node->link.empty()) {
    Refuse(status, kUnnamedSystemFailure, "Invalid argument");
  } else {
    return node->link;
  }
  return {};
}

void FakeFileSystem::ListFolderAt(FolderHandle folder, std::vector<DirectoryEntry>& entries,
                                  HostStatus& status) {
  entries.clear();
  if (!Begin(FsCall::kListFolderAt, status)) return;
  if (const std::string* path = FolderPath(folder, status)) entries = Children(*path);
}

FileHandle FakeFileSystem::OpenAt(FolderHandle folder, const std::string& name, OpenPurpose purpose,
                                  LinkUse links, HostStatus& status) {
  if (!Begin(FsCall::kOpenAt, status)) return FileHandle::kNoFile;
  const std::string* base = FolderPath(folder, status);
  if (base == nullptr) return FileHandle::kNoFile;
  std::string normal = Normal(Join(*base, name));
  if (const auto entry = Find(normal); entry && !entry->link.empty()) {
    if (links == LinkUse::kNoFollow) {
      Refuse(status, kPathNotFound, "Too many levels of symbolic links");
      return FileHandle::kNoFile;
    }
    normal = Follow(normal);
  }
  const auto node = normal.empty() ? nullptr : Find(normal);
  if (!node) {
    Refuse(status, kFileNotFound, "No such file or directory");
    return FileHandle::kNoFile;
  }
  const bool writing = purpose == OpenPurpose::kWrite;
  if (writing && node->kind == FileKind::kDirectory) {
    Refuse(status, kAccessDenied, "Is a directory");
    return FileHandle::kNoFile;
  }
  if (writing && IsReadOnly(normal)) {
    RefuseReadOnly(status);
    return FileHandle::kNoFile;
  }
  if (writing && !MayWrite(*node)) {
    Refuse(status, kAccessDenied, "Permission denied");
    return FileHandle::kNoFile;
  }
  return Register(node, writing, false);
}

FileInfo FakeFileSystem::InspectOpen(FileHandle file, HostStatus& status) {
  if (!Begin(FsCall::kInspectOpen, status)) return {};
  const OpenFile* open = Opened(file, status);
  return open == nullptr ? FileInfo{} : EntryInfo(*open->node);
}

// --- Writing a new file beside the one it replaces ---

FileHandle FakeFileSystem::CreateUnnamedAt(FolderHandle folder, std::uint32_t permissions,
                                           HostStatus& status) {
  if (!Begin(FsCall::kCreateUnnamedAt, status)) return FileHandle::kNoFile;
  const std::string* path = FolderPath(folder, status);
  if (path == nullptr) return FileHandle::kNoFile;
  if (!unnamed_files_) {
    Refuse(status, kFunctionNotSupported, "Operation not supported");
    return FileHandle::kNoFile;
  }
  if (!MayCreateIn(*path, status)) return FileHandle::kNoFile;
  return Register(NewFile(permissions), true, false);
}

FileHandle FakeFileSystem::CreateNamedTempAt(FolderHandle folder, std::uint32_t permissions,
                                             std::string& name, HostStatus& status) {
  if (!Begin(FsCall::kCreateNamedTempAt, status)) return FileHandle::kNoFile;
  const std::string* path = FolderPath(folder, status);
  if (path == nullptr) return FileHandle::kNoFile;
  if (!MayCreateIn(*path, status)) return FileHandle::kNoFile;
  name = FreshTempName(*path);
  auto node = NewFile(permissions);
  nodes_[Join(*path, name)] = node;
  return Register(std::move(node), true, false);
}

void FakeFileSystem::LinkUnnamedAt(FileHandle file, FolderHandle folder, std::string& name,
                                   HostStatus& status) {
  if (!Begin(FsCall::kLinkUnnamedAt, status)) return;
  const std::string* path = FolderPath(folder, status);
  const OpenFile* open = path == nullptr ? nullptr : Opened(file, status);
  if (open == nullptr) return;
  name = FreshTempName(*path);
  nodes_[Join(*path, name)] = open->node;
}

bool FakeFileSystem::TryLock(FileHandle file, HostStatus& status) {
  if (!Begin(FsCall::kTryLock, status)) return false;
  OpenFile* open = Opened(file, status);
  if (open == nullptr) return false;
  int& holder = open->node->locked_by;
  if (holder != 0 && holder != static_cast<int>(file)) return false;
  holder = static_cast<int>(file);
  return true;
}

void FakeFileSystem::CheckWritable(FolderHandle folder, const std::string& name,
                                   HostStatus& status) {
  if (!Begin(FsCall::kCheckWritable, status)) return;
  const std::string* base = FolderPath(folder, status);
  if (base == nullptr) return;
  const std::string normal = Normal(Join(*base, name));
  const auto node = Find(normal);
  if (!node) {
    Refuse(status, kFileNotFound, "No such file or directory");
  } else if (IsReadOnly(normal)) {
    RefuseReadOnly(status);
  } else if (node->immutable || node->append_only) {
    Refuse(status, kAccessDenied, "Operation not permitted");
  } else if (!MayWrite(*node)) {
    Refuse(status, kAccessDenied, kReadOnlyFile.data());
  }
}

void FakeFileSystem::SetOwner(FileHandle file, std::uint32_t owner, std::uint32_t group,
                              HostStatus& status) {
  if (!Begin(FsCall::kSetOwner, status)) return;
  OpenFile* open = Opened(file, status);
  if (open == nullptr) return;
  if (!caller_.IsRoot() && (owner != caller_.user || !caller_.IsMemberOf(group))) {
    Refuse(status, kAccessDenied, "Operation not permitted");
    return;
  }
  open->node->owner = owner;
  open->node->group = group;
}

void FakeFileSystem::SetMode(FileHandle file, std::uint32_t mode, HostStatus& status) {
  if (!Begin(FsCall::kSetMode, status)) return;
  if (OpenFile* open = Opened(file, status)) open->node->mode = mode & 07777;
}

void FakeFileSystem::RenameAt(FolderHandle folder, const std::string& from, const std::string& to,
                              HostStatus& status) {
  if (!Begin(FsCall::kRenameAt, status)) return;
  const std::string* base = FolderPath(folder, status);
  if (base == nullptr) return;
  const std::string source = Normal(Join(*base, from));
  const std::string target = Normal(Join(*base, to));
  const auto node = Find(source);
  const auto existing = Find(target);
  const Node& folder_node = *Find(*base);
  if (!node) {
    Refuse(status, kFileNotFound, "No such file or directory");
  } else if (existing && existing->kind == FileKind::kDirectory && existing->link.empty()) {
    Refuse(status, kAccessDenied, "Is a directory");
  } else if (!MayWrite(folder_node) ||
             (existing && (folder_node.mode & 01000) != 0 && !caller_.IsRoot() &&
              existing->owner != caller_.user && folder_node.owner != caller_.user)) {
    Refuse(status, kAccessDenied, "Permission denied");
  } else {
    nodes_.erase(source);
    nodes_[target] = node;
  }
}

void FakeFileSystem::RemoveAt(FolderHandle folder, const std::string& name, HostStatus& status) {
  if (!Begin(FsCall::kRemoveAt, status)) return;
  const std::string* base = FolderPath(folder, status);
  if (base == nullptr) return;
  const std::string normal = Normal(Join(*base, name));
  const auto node = Find(normal);
  if (!node) {
    Refuse(status, kFileNotFound, "No such file or directory");
  } else if (node->kind == FileKind::kDirectory && node->link.empty()) {
    Refuse(status, kAccessDenied, "Is a directory");
  } else {
    nodes_.erase(normal);
  }
}

void FakeFileSystem::SyncFolder(FolderHandle folder, HostStatus& status) {
  if (Begin(FsCall::kSyncFolder, status)) FolderPath(folder, status);
}

void FakeFileSystem::SyncFileSystem(FolderHandle folder, HostStatus& status) {
  if (Begin(FsCall::kSyncFileSystem, status)) FolderPath(folder, status);
}

// --- Replacing a file safely ---

void FakeFileSystem::SetFileTimes(FileHandle file, std::int64_t accessed_ns,
                                  std::int64_t modified_ns, HostStatus& status) {
  if (!Begin(FsCall::kSetFileTimes, status)) return;
  if (OpenFile* open = Opened(file, status)) {
    open->node->accessed_ns = accessed_ns;
    open->node->modified_ns = modified_ns;
  }
}

}  // namespace powconv
