/*
 * Keeps a whole file system in memory for tests. Normalised absolute paths key a map of shared
 * nodes, so two paths to one node are hard links, and an open file keeps its node after its name
 * is gone. Calls that tests can make fail take the mutex, pass through Begin, which counts them
 * and may inject a planned fault, and then resolve handles and names and check permissions.
 * Failures are reported through HostStatus. Find and Follow take no lock themselves, since the
 * methods that use them already hold it.
 */
#include "fakes/fake_file_system.h"

#include "files/dos_names.h"

#include <algorithm>
#include <cstring>

#include "errors/stop_flag.h"

namespace powconv {

namespace {

constexpr unsigned kInvalidHandle = 6;
constexpr std::uint64_t kDevice = 1;
constexpr std::uint8_t kDeviceWriteProtected = 0;
constexpr int kMaxLinkHops = 40;
constexpr std::size_t kLongestName = 255;

// Only fills in the status; the caller still has to return its own empty result.
void Refuse(HostStatus& status, unsigned failure, const char* message) {
  status.system_failure = failure;
  status.message = message;
}

// A read-only place is reported as a device failure and leaves system_failure alone, so callers
// must look at both fields.
void RefuseReadOnly(HostStatus& status) {
  status.device_failure = kDeviceWriteProtected;
  status.message = "Read-only file system";
}

// The root already ends in a slash, so "/" and "a" give "/a" and not "//a". Some results are used
// directly as keys of nodes_, where the two spellings would be different files.
std::string Join(const std::string& folder, std::string_view name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

}  // namespace

// The root has to exist before anything else, because adding a path builds its folders from the
// root down.
FakeFileSystem::FakeFileSystem() { Make("/", FileKind::kDirectory); }

// --- Building and looking ---

void FakeFileSystem::AddFolder(const std::string& path) {
  const std::lock_guard lock(mutex_);
  AddFolders(Normal(path));
}

// Adding over an existing path puts a fresh node with a new inode there. Handles opened earlier go
// on using the old node.
void FakeFileSystem::AddFile(const std::string& path, std::string contents, std::uint32_t mode) {
  const std::lock_guard lock(mutex_);
  const std::string normal = Normal(path);
  AddFolders(FolderOf(normal));
  auto node = Make(normal, FileKind::kRegular);
  node->data = std::move(contents);
  node->mode = mode;
}

// The node keeps the kind of a regular file; a non-empty link field is what marks it as a symbolic
// link. The target is stored as written and resolved only when followed, so it may name something
// that does not exist yet.
void FakeFileSystem::AddSymlink(const std::string& path, const std::string& target) {
  const std::lock_guard lock(mutex_);
  const std::string normal = Normal(path);
  AddFolders(FolderOf(normal));
  Make(normal, FileKind::kRegular)->link = target;
}

// Both paths share one node, so contents, mode and lock are common to them and the link count
// rises. The existing path must be present, and the folder of the new path is not created here.
void FakeFileSystem::AddHardLink(const std::string& existing, const std::string& path) {
  const std::lock_guard lock(mutex_);
  const auto node = Find(Normal(existing));
  nodes_[Normal(path)] = node;
  Touch(*node);
}

void FakeFileSystem::AddDevice(const std::string& path, FakeDevice behaviour) {
  const std::lock_guard lock(mutex_);
  const std::string normal = Normal(path);
  AddFolders(FolderOf(normal));
  Make(normal, FileKind::kCharacterDevice)->device = behaviour;
}

void FakeFileSystem::AddFifo(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const std::string normal = Normal(path);
  AddFolders(FolderOf(normal));
  // As a sink, the pipe keeps what is written in its data and hands out what SetDeviceInput gave
  // it, so the two directions do not mix.
  Make(normal, FileKind::kFifo)->device = FakeDevice::kSink;
}

// The path must lead to an existing node. Read uses this input only for nodes that are not regular
// files, and each handle has its own position in it.
void FakeFileSystem::SetDeviceInput(const std::string& path, std::string input) {
  const std::lock_guard lock(mutex_);
  FindFollowing(path)->input = std::move(input);
}

void FakeFileSystem::SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) {
  const std::lock_guard lock(mutex_);
  const auto node = FindFollowing(path);
  node->owner = owner;
  node->group = group;
}

// Changes the entry itself, even when it is a symbolic link, whereas SetOwner with a path changes
// what the link leads to.
void FakeFileSystem::SetOwnerOfEntry(const std::string& path, std::uint32_t owner,
                                     std::uint32_t group) {
  const std::lock_guard lock(mutex_);
  const auto node = Find(Normal(path));
  node->owner = owner;
  node->group = group;
}

void FakeFileSystem::SetModeOfEntry(const std::string& path, std::uint32_t mode) {
  const std::lock_guard lock(mutex_);
  Find(Normal(path))->mode = mode;
}

void FakeFileSystem::SetAttributes(const std::string& path, bool immutable, bool append_only) {
  const std::lock_guard lock(mutex_);
  const auto node = FindFollowing(path);
  node->immutable = immutable;
  node->append_only = append_only;
}

void FakeFileSystem::RewriteKeepingTime(const std::string& path, std::string contents) {
  const std::lock_guard lock(mutex_);
  const auto node = FindFollowing(path);
  node->data = std::move(contents);
  Touch(*node);
}

std::string FakeFileSystem::PathOf(FolderHandle folder) const {
  const std::lock_guard lock(mutex_);
  const auto found = folders_.find(static_cast<int>(folder));
  return found == folders_.end() ? std::string() : found->second;
}

// The node's locked_by holds the number of the handle that has the lock, and 0 when nobody has it.
bool FakeFileSystem::IsLocked(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto node = FindFollowing(path);
  return node && node->locked_by != 0;
}

bool FakeFileSystem::Exists(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  return FindFollowing(path) != nullptr;
}

// A missing file gives the same empty string as an empty file; Exists tells them apart.
std::string FakeFileSystem::Contents(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto node = FindFollowing(path);
  return node ? node->data : std::string();
}

FileInfo FakeFileSystem::InfoOf(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto node = FindFollowing(path);
  return node ? EntryInfo(*node) : FileInfo{};
}

std::vector<std::string> FakeFileSystem::NamesIn(const std::string& folder) const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& entry : Children(Normal(folder))) names.push_back(entry.name);
  return names;
}

// Counting starts at the moment of this call. If three reads have been made and nth is 1, the
// fault is due at count 4, the very next read. Begin raises the counter before comparing, so an
// nth of 0 would not fire.
void FakeFileSystem::FailAt(FsCall call, std::uint64_t nth, InjectedFault fault) {
  const std::lock_guard lock(mutex_);
  faults_.push_back({call, counts_[static_cast<std::size_t>(call)] + nth, std::move(fault)});
}

void FakeFileSystem::SetReadOnly(const std::string& folder) {
  const std::lock_guard lock(mutex_);
  read_only_.push_back(Normal(folder));
}

void FakeFileSystem::SetUnnamedFiles(bool supported) {
  const std::lock_guard lock(mutex_);
  unnamed_files_ = supported;
}

// Affects later permission checks only. Handles that are already open keep their access, because
// Write looks at the handle's flags and not at the caller.
void FakeFileSystem::SetCaller(CallerIdentity caller) {
  const std::lock_guard lock(mutex_);
  caller_ = std::move(caller);
}

// The folder is neither created nor checked; it only becomes the base for relative paths.
void FakeFileSystem::SetWorkingFolder(const std::string& path) {
  const std::lock_guard lock(mutex_);
  working_folder_ = Normal(path);
}

void FakeFileSystem::SetFreeSpace(std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  free_space_ = bytes;
}

void FakeFileSystem::SetHandleLimit(std::size_t count) {
  const std::lock_guard lock(mutex_);
  handle_limit_ = count;
}

std::size_t FakeFileSystem::OpenFileCount() const {
  const std::lock_guard lock(mutex_);
  return open_files_.size();
}

std::size_t FakeFileSystem::OpenFolderCount() const {
  const std::lock_guard lock(mutex_);
  return folders_.size();
}

std::uint64_t FakeFileSystem::CallCount(FsCall call) const {
  const std::lock_guard lock(mutex_);
  return counts_[static_cast<std::size_t>(call)];
}

// Drops the faults still waiting but leaves the call counts as they are, so CallCount keeps its
// totals.
void FakeFileSystem::ClearFaults() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
}

CallerIdentity FakeFileSystem::Caller() {
  const std::lock_guard lock(mutex_);
  return caller_;
}

void FakeFileSystem::SetHostDrives(std::map<char, HostDrive> drives, char current) {
  const std::lock_guard lock(mutex_);
  drives_ = std::move(drives);
  current_drive_ = current;
}

void FakeFileSystem::SetRenamesOverOpenFiles(bool renames) {
  const std::lock_guard lock(mutex_);
  renames_over_open_files_ = renames;
}

bool FakeFileSystem::RenamesOverOpenFiles(FolderHandle) {
  const std::lock_guard lock(mutex_);
  return renames_over_open_files_;
}

// Compares nodes and not paths, so a file opened through another hard link counts as open too.
bool FakeFileSystem::IsOpen(const Node& node) const {
  return std::ranges::any_of(open_files_,
                             [&](const auto& open) { return open.second.node.get() == &node; });
}

void FakeFileSystem::SetRefusedNames(std::vector<std::string> names) {
  const std::lock_guard lock(mutex_);
  refused_names_ = std::move(names);
}

std::optional<HostDrive> FakeFileSystem::Drive(char letter, HostStatus& status) {
  {
    const std::lock_guard lock(mutex_);
    // Once a test has set drives, they are the whole truth: a letter not among them gives no
    // drive, and no failure in the status.
    if (drives_) {
      const auto found = drives_->find(letter);
      if (found == drives_->end()) return std::nullopt;
      return found->second;
    }
  }
  // The lock ends with the block above, so the base class runs without it held.
  return FileSystem::Drive(letter, status);
}

char FakeFileSystem::CurrentDrive(HostStatus&) {
  const std::lock_guard lock(mutex_);
  return current_drive_;
}

bool FakeFileSystem::RefusesName(std::string_view name) const {
  const std::lock_guard lock(mutex_);
  return std::ranges::find(refused_names_, name) != refused_names_.end();
}

// --- Helpers ---

void FakeFileSystem::AddFolders(const std::string& normal_path) {
  // Works from the root down: "/a/b" makes "/a" first and then "/a/b". An entry already there is
  // left alone, whatever its kind, since links are not followed here.
  if (normal_path != "/") AddFolders(FolderOf(normal_path));
  if (!Find(normal_path)) Make(normal_path, FileKind::kDirectory);
}

// Returns whether the caller should carry the call out. False means giving up with an empty
// result, the status being filled in. True can still come with a device failure in the status,
// when the fault lets the call complete.
bool FakeFileSystem::Begin(FsCall call, HostStatus& status,
                           std::optional<std::size_t>* short_write) {
  // Each call counts twice, under its own kind and under kAny, so a fault can be aimed at the
  // third write or at the tenth call of whatever kind. Both counters rise even when no fault is
  // planned.
  const std::uint64_t count = ++counts_[static_cast<std::size_t>(call)];
  const std::uint64_t any = ++counts_[static_cast<std::size_t>(FsCall::kAny)];
  if (faults_.empty()) return true;
  const auto hit = std::find_if(faults_.begin(), faults_.end(), [&](const PendingFault& pending) {
    return pending.call == FsCall::kAny ? pending.at_count == any
                                        : pending.call == call && pending.at_count == count;
  });
  if (hit == faults_.end()) return true;
  // Copied before the erase, which ends the life of the element that hit points to. Erasing makes
  // each fault fire once.
  const InjectedFault fault = hit->fault;
  faults_.erase(hit);
  // The signal is only recorded here. A fault with nothing but a signal lets the call go on to its
  // normal end.
  if (fault.stop_signal) RecordStop(*fault.stop_signal);
  // Takes effect only where the caller passes a place for it, as Write does; for other calls it is
  // ignored.
  if (fault.short_write && short_write != nullptr) *short_write = fault.short_write;
  if (fault.device_failure) {
    status.device_failure = fault.device_failure;
    status.message = "injected device failure";
    // A device failure can be reported for a call that was nevertheless carried out, unlike a
    // system failure, which ends the call here.
    return fault.completes;
  }
  if (fault.system_failure) {
    Refuse(status, *fault.system_failure, "injected failure");
    return false;
  }
  return true;
}

// Works on the text alone, without looking at nodes or links. With "/a/./b//../c", the dot and the
// empty part are skipped and ".." takes away "b", which leaves "/a/c". A ".." at the root stays at
// the root, and the result is never empty, so an empty path is free to mean a link loop.
std::string FakeFileSystem::Normal(const std::string& path) const {
  const std::string full = path.starts_with('/') ? path : Join(working_folder_, path);
  // The parts are views into full, which therefore has to stay alive and unchanged until the
  // result is built.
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

// Returns the path at which the chain of links ends, even if nothing is there, so callers can
// create the target or report it missing. Only an entry at the complete path is followed, not
// links among the folders on the way. An empty result means that the hops ran out, as they do in a
// loop.
std::string FakeFileSystem::Follow(std::string normal_path) const {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const auto node = Find(normal_path);
    if (!node || node->link.empty()) return normal_path;
    // A relative target counts from the folder of the link, not from the working folder: a link
    // "/a/l" to "b" leads to "/a/b".
    normal_path =
        Normal(node->link.starts_with('/') ? node->link : Join(FolderOf(normal_path), node->link));
  }
  return {};
}

// Null covers both a missing target and a loop; callers that must tell them apart use Follow and
// Find themselves.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::FindFollowing(const std::string& path) const {
  const std::string target = Follow(Normal(path));
  return target.empty() ? nullptr : Find(target);
}

bool FakeFileSystem::HasFolder(const std::string& normal_path) const {
  const auto node = Find(Follow(normal_path));
  return node && node->kind == FileKind::kDirectory;
}

// For "/a/x" the answer is "file not found" when "/a" is a folder, and "path not found" when it is
// missing or something else.
unsigned FakeFileSystem::MissingFailure(const std::string& normal_path) const {
  return HasFolder(FolderOf(normal_path)) ? kFileNotFound : kPathNotFound;
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::Make(const std::string& normal_path,
                                                           FileKind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->mode = kind == FileKind::kDirectory ? 0755 : 0644;
  // The clock moves by one at each use, so nodes made one after another get different, rising
  // times without any waiting in the test.
  node->modified_ns = clock_ns_++;
  node->changed_ns = node->modified_ns;
  node->inode = ++last_inode_;
  // Replaces whatever the path held before; the old node lives on only through other names or open
  // handles.
  nodes_[normal_path] = node;
  return node;
}

// The result points into folders_, so it must be used while the lock is held and the folder stays
// open.
const std::string* FakeFileSystem::FolderPath(FolderHandle folder, HostStatus& status) const {
  const auto found = folders_.find(static_cast<int>(folder));
  if (found != folders_.end()) return &found->second;
  Refuse(status, kInvalidHandle, "Bad file descriptor");
  return nullptr;
}

// The count is taken from the map each time and not stored, so it cannot drift. It is zero for an
// open file that has no name.
std::size_t FakeFileSystem::NameCount(const Node& node) const {
  return static_cast<std::size_t>(std::ranges::count_if(
      nodes_, [&](const auto& entry) { return entry.second.get() == &node; }));
}

FileInfo FakeFileSystem::EntryInfo(const Node& node) const {
  const std::size_t links = NameCount(node);
  return {node.link.empty() ? node.kind : FileKind::kSymlink,
          node.mode,
          node.owner,
          node.group,
          node.link.empty() ? node.data.size() : node.link.size(),
          node.modified_ns,
          kDevice,
          node.inode,
          node.accessed_ns,
          node.changed_ns,
          static_cast<std::uint64_t>(links)};
}

bool FakeFileSystem::IsReadOnly(const std::string& normal_path) const {
  return std::ranges::any_of(read_only_, [&](const std::string& folder) {
    // The added slash keeps a read-only "/ro" from covering "/rom", while "/ro/x" is covered. The
    // root ends in a slash already and covers everything.
    return normal_path == folder || normal_path.starts_with(folder == "/" ? "/" : folder + "/");
  });
}

// The first class that fits decides, and later ones are not tried. With mode 0460 the owner is
// refused although a member of the group may write. Root passes whatever the mode says.
bool FakeFileSystem::MayWrite(const Node& node) const {
  if (caller_.IsRoot()) return true;
  if (node.owner == caller_.user) return (node.mode & 0200) != 0;
  if (caller_.IsMemberOf(node.group)) return (node.mode & 0020) != 0;
  return (node.mode & 0002) != 0;
}

// Removing a name is a matter of the folder's mode, not the file's. With folder mode 01777 anyone
// may write to the folder, but the sticky bit limits removal to root, the owner of the entry and
// the owner of the folder.
bool FakeFileSystem::MayRemoveFrom(const Node& folder, const Node& entry) const {
  const bool sticky = (folder.mode & 01000) != 0;
  return MayWrite(folder) && (!sticky || caller_.IsRoot() || entry.owner == caller_.user ||
                              folder.owner == caller_.user);
}

// Gives the normal path of a name below an open folder, or nothing with the status filled in. The
// name is always joined to the folder's path, so a leading slash does not make it start at the
// root. Existence is not checked, and links are not followed.
std::optional<std::string> FakeFileSystem::PathAt(FolderHandle folder, const std::string& name,
                                                  HostStatus& status) const {
  const std::string* base = FolderPath(folder, status);
  if (base == nullptr) return std::nullopt;
  std::string_view rest = name;
  // The length limit holds for each part and not for the whole name, so a long path of short parts
  // passes.
  while (!rest.empty()) {
    const std::string_view part = rest.substr(0, rest.find('/'));
    if (part.size() > kLongestName) {
      Refuse(status, kPathNotFound, "File name too long");
      return std::nullopt;
    }
    // The last part has no slash after it: for "abc" the step would be 4 with only 3 characters
    // left, and remove_prefix must not go beyond the end.
    rest.remove_prefix(std::min(rest.size(), part.size() + 1));
  }
  return Normal(Join(*base, name));
}

void FakeFileSystem::RefuseMissingFolder(const std::string& normal_path, HostStatus& status) const {
  // As the host: "file not found" for a name missing in a folder that is there, and "path not
  // found" for something that is no folder, a loop, or a folder missing on the way.
  const bool missing = !normal_path.empty() && !Find(normal_path);
  Refuse(status, missing ? MissingFailure(normal_path) : kPathNotFound,
         missing ? "No such file or directory" : "Not a directory");
}

// The folder must have a node, as it is used without a test. The read-only check comes first and
// does not look at the caller, so even root is refused there.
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

// The new node is not entered in nodes_; the caller gives it a name or leaves it without one.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::NewFile(std::uint32_t permissions) {
  auto node = std::make_shared<Node>();
  // The mask takes away write permission for group and others, so a request for 0666 becomes 0644.
  // SetMode can set those bits later.
  node->mode = permissions & 0755;
  node->owner = caller_.user;
  node->group = caller_.groups.empty() ? 0 : caller_.groups.front();
  node->modified_ns = clock_ns_++;
  node->changed_ns = node->modified_ns;
  node->inode = ++last_inode_;
  return node;
}

// The number is padded to eight digits, so 12 gives the prefix and "00000012". The counter is not
// turned back when a file is removed, and the loop skips names that a test has put in the folder
// itself.
std::string FakeFileSystem::FreshTempName(const std::string& normal_folder,
                                          std::string_view prefix) {
  std::string name;
  do {
    const std::string number = std::to_string(++last_temp_);
    name = std::string(prefix) + std::string(8 - number.size(), '0') + number;
  } while (Find(Join(normal_folder, name)));
  return name;
}

// Null means that the status already holds the refusal. Some callers ignore the result and use
// this only to check the handle.
FakeFileSystem::OpenFile* FakeFileSystem::Opened(FileHandle file, HostStatus& status) {
  const auto found = open_files_.find(static_cast<int>(file));
  if (found != open_files_.end()) return &found->second;
  Refuse(status, kInvalidHandle, "Bad file descriptor");
  return nullptr;
}

// Files and folders draw on one common limit. Register and RegisterFolder do not check it, so this
// has to be asked before them.
bool FakeFileSystem::HasRoomForHandle(HostStatus& status) const {
  if (open_files_.size() + folders_.size() < handle_limit_) return true;
  Refuse(status, kTooManyOpenFiles, "Too many open files");
  return false;
}

FolderHandle FakeFileSystem::RegisterFolder(std::string normal_path) {
  // Numbers only rise, so a closed handle does not come to mean a folder opened later.
  folders_.emplace(++last_folder_, std::move(normal_path));
  return static_cast<FolderHandle>(last_folder_);
}

FileHandle FakeFileSystem::Register(std::shared_ptr<Node> node, bool readable, bool writable,
                                    bool append) {
  // A handle shares ownership of the node, which is why removing or replacing the name does not
  // disturb an open file. Each handle has its own position, starting at 0.
  open_files_.emplace(++last_handle_, OpenFile{std::move(node), 0, readable, writable, append});
  return static_cast<FileHandle>(last_handle_);
}

std::vector<DirectoryEntry> FakeFileSystem::Children(const std::string& normal_folder) const {
  const std::string prefix = normal_folder == "/" ? "/" : normal_folder + "/";
  std::vector<DirectoryEntry> children;
  // Keys with a common prefix stand together in the ordered map, so the walk can stop at the first
  // one without it. Starting strictly after the prefix leaves out the root itself when the root is
  // listed.
  for (auto it = nodes_.upper_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix);
       ++it) {
    const std::string_view name = std::string_view(it->first).substr(prefix.size());
    // The range also holds entries from deeper folders; a further slash in the name gives them
    // away.
    if (name.find('/') != std::string_view::npos) continue;
    // A link to a folder is listed as a folder. A link that leads nowhere or in a loop is listed
    // as something else, without a failure.
    const auto target = FindFollowing(it->first);
    children.push_back({std::string(name), target && target->kind == FileKind::kDirectory});
  }
  return children;
}

// --- Files and devices ---

std::string FakeFileSystem::OwnPortPath(DeviceName device) const {
  if (own_port_folder_.empty()) return {};
  const char* stem = device.kind == DeviceKind::kPrinter ? "/LPT" : "/COM";
  return own_port_folder_ + stem + std::to_string(device.unit);
}

FileHandle FakeFileSystem::OpenDevice(const std::string& path, DeviceAccess access,
                                      HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kOpenDevice, status)) return FileHandle::kNoFile;
  const std::string normal = Follow(Normal(path));
  auto node = Find(normal);
  // Opening for writing creates a missing file if its folder exists, while kReadWrite expects it
  // to be there. Since links were followed already, a link to a missing file gets its target
  // created.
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
  // Only kReadWrite allows reading. The handle appends, so existing contents are kept and each
  // write goes to the end.
  return Register(node, access == DeviceAccess::kReadWrite, true, true);
}

void FakeFileSystem::SetBaudRate(FileHandle file, unsigned, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  // The rate itself is not kept; the call just checks the handle, unless an injected fault ends it
  // first.
  if (Begin(FsCall::kSetBaudRate, status)) Opened(file, status);
}

std::size_t FakeFileSystem::Read(FileHandle file, char* buffer, std::size_t size,
                                 HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kRead, status)) return 0;
  OpenFile* open = Opened(file, status);
  if (open == nullptr) return 0;
  if (!open->readable) {
    Refuse(status, kInvalidHandle, "Bad file descriptor");
    return 0;
  }
  const std::string& source =
      open->node->kind == FileKind::kRegular ? open->node->data : open->node->input;
  // Among devices only a sink has input to give. The others return 0 without a failure, which a
  // reader sees as the end of the data.
  if (open->node->kind != FileKind::kRegular && open->node->device != FakeDevice::kSink) return 0;
  // Must come before the subtraction below, which is unsigned and would wrap if the contents had
  // been made shorter than the position.
  if (open->position >= source.size()) return 0;
  // With 10 bytes in the file, position 7 and room for 100, 3 bytes are copied.
  const std::size_t count = std::min<std::size_t>(size, source.size() - open->position);
  std::memcpy(buffer, source.data() + open->position, count);
  open->position += count;
  return count;
}

std::size_t FakeFileSystem::Write(FileHandle file, std::string_view bytes, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  std::optional<std::size_t> short_write;
  if (!Begin(FsCall::kWrite, status, &short_write)) return 0;
  OpenFile* open = Opened(file, status);
  if (open == nullptr) return 0;
  if (!open->writable) {
    Refuse(status, kInvalidHandle, "Bad file descriptor");
    return 0;
  }
  Node& node = *open->node;
  // All bytes are reported as written but none are kept, and neither position nor times change.
  if (node.kind != FileKind::kRegular && node.device == FakeDevice::kNull) return bytes.size();
  // A full device behaves like a disk that takes 0 bytes, so it shares the path for short writes.
  if (node.kind != FileKind::kRegular && node.device == FakeDevice::kFull) short_write = 0;
  // A short write sets a message but no failure number, so the caller learns of it from the count:
  // 10 bytes with a limit of 4 return 4, and those 4 are stored.
  if (short_write) {
    bytes = bytes.substr(0, *short_write);
    status.message = "No space left on device";
  }
  // The end is looked up at each write, so an appending handle does not overwrite what another
  // handle added in the meantime.
  if (open->append || node.kind != FileKind::kRegular) open->position = node.data.size();
  if (open->position == node.data.size()) {
    node.data.append(bytes);
  } else {
    if (node.data.size() < open->position + bytes.size()) {
      // Writing 5 bytes at position 8 of a 10-byte file first grows it to 13, then replaces bytes
      // 8 to 12. If the position lies beyond the end, resize fills the gap with zero bytes.
      node.data.resize(open->position + bytes.size());
    }
    node.data.replace(open->position, bytes.size(), bytes);
  }
  open->position += bytes.size();
  node.modified_ns = clock_ns_++;
  node.changed_ns = node.modified_ns;
  if (!caller_.IsRoot()) node.mode &= ~std::uint32_t{06000};  // as the kernel does
  return bytes.size();
}

std::uint64_t FakeFileSystem::Seek(FileHandle file, SeekOrigin origin, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kSeek, status)) return 0;
  OpenFile* open = Opened(file, status);
  // Devices have no position to move, so they give 0 without a failure; a bad handle also gives 0
  // but leaves a refusal in the status.
  if (open == nullptr || open->node->kind != FileKind::kRegular) return 0;
  open->position = origin == SeekOrigin::kStart ? 0 : open->node->data.size();
  return open->position;
}

void FakeFileSystem::Close(FileHandle file, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  const bool performed = Begin(FsCall::kClose, status);
  // Like the host, the handle is released even when the close reports a failure.
  const auto open = open_files_.find(static_cast<int>(file));
  // The lock goes only if this very handle holds it. This has to happen before the erase, which
  // removes the way to the node.
  if (open != open_files_.end() && open->second.node->locked_by == static_cast<int>(file)) {
    open->second.node->locked_by = 0;
  }
  // A bad handle is reported only when Begin let the call through; otherwise the injected failure
  // already in the status would be overwritten.
  if (open_files_.erase(static_cast<int>(file)) == 0 && performed) {
    Refuse(status, kInvalidHandle, "Bad file descriptor");
  }
}

void FakeFileSystem::SyncFile(FileHandle file, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  // There is nothing to flush in memory, so only the handle is checked.
  if (Begin(FsCall::kSyncFile, status)) Opened(file, status);
}

// --- Folders ---

std::string FakeFileSystem::WorkingFolder(HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kWorkingFolder, status)) return {};
  return working_folder_;
}

std::uint64_t FakeFileSystem::FreeSpace(const std::string& folder, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kFreeSpace, status)) return 0;
  if (!HasFolder(Normal(folder))) {
    RefuseMissingFolder(Normal(folder), status);
    return 0;
  }
  return free_space_;
}

// --- Open folders ---

FolderHandle FakeFileSystem::OpenFolder(const std::string& path, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kOpenFolder, status)) return FolderHandle::kNoFolder;
  // The handle records the path after following links, so PathOf returns the real folder and not
  // the link by which it was opened.
  const std::string normal = Follow(Normal(path));
  if (!HasFolder(normal)) {
    RefuseMissingFolder(normal, status);
    return FolderHandle::kNoFolder;
  }
  if (!HasRoomForHandle(status)) return FolderHandle::kNoFolder;
  return RegisterFolder(normal);
}

FolderHandle FakeFileSystem::OpenFolderAt(FolderHandle folder, const std::string& name,
                                          HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kOpenFolderAt, status)) return FolderHandle::kNoFolder;
  const std::optional<std::string> normal = PathAt(folder, name, status);
  if (!normal) return FolderHandle::kNoFolder;
  const auto node = Find(*normal);
  // A link is refused even if it leads to a folder, unlike in OpenFolder. A missing name is also
  // "path not found" here, whether or not its parent exists.
  if (!node || !node->link.empty() || node->kind != FileKind::kDirectory) {
    Refuse(status, kPathNotFound, node ? "Not a directory" : "No such file or directory");
    return FolderHandle::kNoFolder;
  }
  if (!HasRoomForHandle(status)) return FolderHandle::kNoFolder;
  return RegisterFolder(*normal);
}

// Has no status to report to and is not counted by Begin, so no fault can be injected; an unknown
// handle is ignored.
void FakeFileSystem::CloseFolder(FolderHandle folder) {
  const std::lock_guard lock(mutex_);
  folders_.erase(static_cast<int>(folder));
}

FileInfo FakeFileSystem::InspectFolder(FolderHandle folder, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kInspectFolder, status)) return {};
  const std::string* path = FolderPath(folder, status);
  return path == nullptr ? FileInfo{} : EntryInfo(*Find(*path));
}

// A name that does not exist is not a failure: the result is an empty FileInfo and the status
// stays as it was. The same holds for a followed link whose target is missing. Refusals are left
// for a bad handle, a part that is too long and a link loop.
FileInfo FakeFileSystem::InspectAt(FolderHandle folder, const std::string& name, LinkUse links,
                                   HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kInspectAt, status)) return {};
  std::optional<std::string> normal = PathAt(folder, name, status);
  if (!normal) return {};
  if (links == LinkUse::kFollow) normal = Follow(*normal);
  if (normal->empty()) {
    Refuse(status, kPathNotFound, "Too many levels of symbolic links");
    return {};
  }
  const auto node = Find(*normal);
  return node ? EntryInfo(*node) : FileInfo{};
}

std::string FakeFileSystem::ReadLinkAt(FolderHandle folder, const std::string& name,
                                       HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kReadLinkAt, status)) return {};
  const std::optional<std::string> normal = PathAt(folder, name, status);
  if (!normal) return {};
  const auto node = Find(*normal);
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
  const std::lock_guard lock(mutex_);
  // Cleared before anything can fail, so a refused call does not leave entries from an earlier
  // listing.
  entries.clear();
  if (!Begin(FsCall::kListFolderAt, status)) return;
  const std::string* path = FolderPath(folder, status);
  // Listing needs room for one more handle although it registers none, so it fails when the limit
  // is reached.
  if (path != nullptr && HasRoomForHandle(status)) entries = Children(*path);
}

FileHandle FakeFileSystem::OpenAt(FolderHandle folder, const std::string& name, OpenPurpose purpose,
                                  LinkUse links, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kOpenAt, status)) return FileHandle::kNoFile;
  const std::optional<std::string> path = PathAt(folder, name, status);
  if (!path) return FileHandle::kNoFile;
  std::string normal = *path;
  if (const auto entry = Find(normal); entry && !entry->link.empty()) {
    // Not following a link and running into a loop both end as an empty path, and so give the same
    // refusal.
    normal = links == LinkUse::kNoFollow ? std::string() : Follow(normal);
    if (normal.empty()) {
      Refuse(status, kPathNotFound, "Too many levels of symbolic links");
      return FileHandle::kNoFile;
    }
  }
  const auto node = Find(normal);
  if (!node) {
    Refuse(status, kFileNotFound, "No such file or directory");
    return FileHandle::kNoFile;
  }
  // The checks below concern writing only. Reading needs no permission, and even a folder can be
  // opened for it. A handle is for reading or for writing, not both.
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
  if (!HasRoomForHandle(status)) return FileHandle::kNoFile;
  // The contents are not cut on opening for writing; the position starts at 0 and writes replace
  // bytes from there.
  return Register(node, !writing, writing, false);
}

FileInfo FakeFileSystem::InspectOpen(FileHandle file, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kInspectOpen, status)) return {};
  const OpenFile* open = Opened(file, status);
  // Looks at the node and not at a path, so it still works after the file was renamed or removed,
  // then with a link count of 0.
  return open == nullptr ? FileInfo{} : EntryInfo(*open->node);
}

void FakeFileSystem::SetBlocking(FileHandle file, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (Begin(FsCall::kSetBlocking, status)) Opened(file, status);
}

// --- Writing a new file beside the one it replaces ---

FileHandle FakeFileSystem::CreateUnnamedAt(FolderHandle folder, std::uint32_t permissions,
                                           HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kCreateUnnamedAt, status)) return FileHandle::kNoFile;
  const std::string* path = FolderPath(folder, status);
  if (path == nullptr) return FileHandle::kNoFile;
  if (!unnamed_files_) {
    Refuse(status, kFunctionNotSupported, "Operation not supported");
    return FileHandle::kNoFile;
  }
  if (!MayCreateIn(*path, status) || !HasRoomForHandle(status)) return FileHandle::kNoFile;
  auto node = NewFile(permissions);
  // The node is known only to its handle, so the file vanishes when that is closed unless
  // LinkUnnamedAt gives it a name first. The flag records that it may still get one.
  node->unnamed = true;
  return Register(std::move(node), false, true, false);
}

FileHandle FakeFileSystem::CreateNamedTempAt(FolderHandle folder, std::uint32_t permissions,
                                             std::string& name, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kCreateNamedTempAt, status)) return FileHandle::kNoFile;
  const std::string* path = FolderPath(folder, status);
  if (path == nullptr) return FileHandle::kNoFile;
  if (!MayCreateIn(*path, status) || !HasRoomForHandle(status)) return FileHandle::kNoFile;
  // The name is filled in only after the checks, so a refused call leaves the caller's string
  // untouched.
  name = FreshTempName(*path, kTempFilePrefix);
  auto node = NewFile(permissions);
  // The file is visible in the folder from now on, and closing its handle does not remove it.
  nodes_[Join(*path, name)] = node;
  return Register(std::move(node), false, true, false);
}

void FakeFileSystem::LinkUnnamedAt(FileHandle file, FolderHandle folder, std::string_view prefix,
                                   std::string& name, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kLinkUnnamedAt, status)) return;
  const std::string* path = FolderPath(folder, status);
  const OpenFile* open = path == nullptr ? nullptr : Opened(file, status);
  if (open == nullptr) return;
  // Only a file made without a name may get one while it has none: the host links no file
  // whose last name was removed.
  if (NameCount(*open->node) == 0 && !open->node->unnamed) {
    Refuse(status, kFileNotFound, "No such file or directory");
    return;
  }
  name = FreshTempName(*path, prefix);
  nodes_[Join(*path, name)] = open->node;
  // With the flag cleared, a file that later loses its last name can no longer be linked again.
  open->node->unnamed = false;
  Touch(*open->node);
}

// The lock belongs to the node, so handles opened through different hard links compete for it. If
// another handle holds it, the result is false with no failure in the status; asking again with
// the holding handle succeeds.
bool FakeFileSystem::TryLock(FileHandle file, HostStatus& status) {
  const std::lock_guard lock(mutex_);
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
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kCheckWritable, status)) return;
  const std::optional<std::string> normal = PathAt(folder, name, status);
  if (!normal) return;
  // The entry itself is judged, without following a link, and nothing is opened or changed.
  const auto node = Find(*normal);
  if (!node) {
    Refuse(status, kFileNotFound, "No such file or directory");
  } else if (IsReadOnly(*normal)) {
    RefuseReadOnly(status);
  } else if (node->immutable || node->append_only) {
    Refuse(status, kAccessDenied, "Operation not permitted");
  } else if (!MayWrite(*node)) {
    Refuse(status, kAccessDenied, kReadOnlyFile.data());
  }
}

void FakeFileSystem::SetOwner(FileHandle file, std::uint32_t owner, std::uint32_t group,
                              HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kSetOwner, status)) return;
  OpenFile* open = Opened(file, status);
  if (open == nullptr) return;
  // Anyone but root can only name themselves as owner and must belong to the group given.
  if (!caller_.IsRoot() && (owner != caller_.user || !caller_.IsMemberOf(group))) {
    Refuse(status, kAccessDenied, "Operation not permitted");
    return;
  }
  open->node->owner = owner;
  open->node->group = group;
  Touch(*open->node);
}

void FakeFileSystem::SetMode(FileHandle file, std::uint32_t mode, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kSetMode, status)) return;
  if (OpenFile* open = Opened(file, status)) {
    // The mask keeps the permission, set-ID and sticky bits and drops the rest, so 0100644 becomes
    // 0644.
    open->node->mode = mode & 07777;
    Touch(*open->node);
  }
}

// Both names are resolved below the same open folder, and all checks come before the first change,
// so a refused rename leaves both entries as they were.
void FakeFileSystem::RenameAt(FolderHandle folder, const std::string& from, const std::string& to,
                              HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kRenameAt, status)) return;
  const std::optional<std::string> source = PathAt(folder, from, status);
  const std::optional<std::string> target = source ? PathAt(folder, to, status) : std::nullopt;
  if (!target) return;
  const auto node = Find(*source);
  const auto existing = Find(*target);
  // The folder handle is known to be good here, as PathAt has already used it. The reference stays
  // valid because nodes_ shares ownership of the node.
  const Node& folder_node = *Find(*FolderPath(folder, status));
  if (!node) {
    Refuse(status, kFileNotFound, "No such file or directory");
  } else if (existing && existing->kind == FileKind::kDirectory && existing->link.empty()) {
    Refuse(status, kAccessDenied, "Is a directory");
  } else if (!MayRemoveFrom(folder_node, *node) ||
             (existing && !MayRemoveFrom(folder_node, *existing))) {
    Refuse(status, kAccessDenied, "Permission denied");
  } else if (existing && existing != node && !renames_over_open_files_ && IsOpen(*existing)) {
    // Reached only when a test has switched off renaming over open files, and only if the target
    // is a different file from the source.
    Refuse(status, kAccessDenied, "Access denied: the file is open");
  } else if (node != existing) {  // two names of one file: the host does nothing
    nodes_.erase(*source);
    nodes_[*target] = node;
    Touch(*node);
    // The replaced file has lost one name, which changes its link count; it lives on through other
    // names or open handles.
    if (existing && existing != node) Touch(*existing);
  }
}

void FakeFileSystem::RemoveAt(FolderHandle folder, const std::string& name, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kRemoveAt, status)) return;
  const std::optional<std::string> normal = PathAt(folder, name, status);
  if (!normal) return;
  const auto node = Find(*normal);
  if (!node) {
    Refuse(status, kFileNotFound, "No such file or directory");
  } else if (node->kind == FileKind::kDirectory && node->link.empty()) {
    Refuse(status, kAccessDenied, "Is a directory");
  } else if (!MayRemoveFrom(*Find(*FolderPath(folder, status)), *node)) {
    // Write permission on the file itself plays no part, so a file with mode 0444 can be removed
    // from a folder the caller may write to.
    Refuse(status, kAccessDenied, "Permission denied");
  } else {
    // Takes away one name only. Other hard links and open handles keep the node and its contents.
    nodes_.erase(*normal);
    Touch(*node);
  }
}

void FakeFileSystem::SyncFolder(FolderHandle folder, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  // Only checks the folder handle, as there is nothing to flush.
  if (Begin(FsCall::kSyncFolder, status)) FolderPath(folder, status);
}

void FakeFileSystem::SyncFileSystem(FolderHandle folder, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (Begin(FsCall::kSyncFileSystem, status)) FolderPath(folder, status);
}

// --- Replacing a file safely ---

void FakeFileSystem::SetFileTimes(FileHandle file, std::int64_t accessed_ns,
                                  std::int64_t modified_ns, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  if (!Begin(FsCall::kSetFileTimes, status)) return;
  if (OpenFile* open = Opened(file, status)) {
    // The times come from the caller and not from the running clock, so a file can be given a time
    // older than that of files made before it.
    open->node->accessed_ns = accessed_ns;
    open->node->modified_ns = modified_ns;
    Touch(*open->node);
  }
}

}  // namespace powconv
