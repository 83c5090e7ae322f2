/*
 * Carries out file and folder operations on Windows, mostly by native calls that take one name
 * relative to an open folder handle. Names come in as WTF-8, are made wide and opened, and the
 * handle is then inspected, changed or handed out until Close or CloseFolder ends it. Failures go
 * into the caller's HostStatus. Under one mutex the object remembers which handles were written,
 * which are locked, which temporary files it created and which files it hid itself; Close,
 * SetMode, RenameAt and SyncFileSystem must keep these records true.
 */
#include "host/windows/windows_file_system.h"

#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
#include <ntstatus.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "files/dos_names.h"
#include "host/windows/error_text.h"
#include "host/windows/security_numbers.h"
#include "host/windows/wide_text.h"
#include "host/windows/windows_failure.h"

namespace powconv {

namespace {

// --- Native declarations mingw-w64's headers leave out ---

// The FILE_INFORMATION_CLASS values of renames, links and removal, the Windows 10 forms
// included, which the headers' enumeration lacks.
constexpr int kFileRenameInformation = 10;
constexpr int kFileLinkInformation = 11;
constexpr int kFileDispositionInformation = 13;
constexpr int kFileDispositionInformationEx = 64;
constexpr int kFileRenameInformationEx = 65;

// Takes the class as a plain number and copies its bytes into the enumeration type; the assertion
// makes sure that both have the same size.
NTSTATUS SetInformation(HANDLE handle, void* information, std::size_t size, int kind) {
  static_assert(sizeof(FILE_INFORMATION_CLASS) == sizeof kind);
  FILE_INFORMATION_CLASS information_class{};
  std::memcpy(&information_class, &kind, sizeof kind);
  IO_STATUS_BLOCK io{};
  return ::NtSetInformationFile(handle, &io, information, static_cast<ULONG>(size),
                                information_class);
}

// FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION share this layout; the first word is the
// replace flag (a BOOLEAN) or, for the Ex classes, the flags.
struct NameInformation {
  // Where a class wants a BOOLEAN, it reads the first byte alone; TRUE stored as a little-endian
  // ULONG puts 1 there.
  ULONG flags;
  HANDLE root_directory;
  // In bytes, not characters; the name needs no terminating zero.
  ULONG name_length;
  // The name runs on past the end of the struct, into the larger buffer that NameByHandle
  // allocates.
  WCHAR name[1];
};

struct DispositionInformation {
  ULONG flags;  // BOOLEAN DeleteFile for the classic class
};

// The reparse data of a symbolic link or a junction (REPARSE_DATA_BUFFER).
struct ReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  // Offsets and lengths are in bytes, and the offsets count from the start of the path area behind
  // this header, not from the start of the data.
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr ULONG kSymlinkFlagRelative = 1;

constexpr std::uint64_t kFileTimeAt1970 = 116444736000000000ULL;  // 100 ns steps since 1601
// Lets others read, write, rename and remove a file while it is open here, much as POSIX does.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Bits such as directory and reparse point are left out: they report what a file is and are not
// for setting.
constexpr std::uint32_t kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// A folder's mode as the walk's link rule reads it: sticky and open to others.
constexpr std::uint32_t kSharedFolderMode = 01777;
constexpr std::string_view kWindowsHasNoUnnamedFiles = "Windows has no unnamed files";

// Windows handles have 32 significant bits even in a 64-bit process, so the trip through a 32-bit
// number loses nothing; LongToHandle extends the sign, which brings INVALID_HANDLE_VALUE back
// whole.
HANDLE Win(FileHandle file) { return ::LongToHandle(static_cast<int>(file)); }
HANDLE Win(FolderHandle folder) { return ::LongToHandle(static_cast<int>(folder)); }
FileHandle File(HANDLE handle) { return static_cast<FileHandle>(::HandleToLong(handle)); }
FolderHandle Folder(HANDLE handle) { return static_cast<FolderHandle>(::HandleToLong(handle)); }

std::int64_t NanosecondsOf(std::int64_t file_time) {
  // One second after 1970 is 10,000,000 steps above the base, which gives 1,000,000,000 ns.
  return (file_time - static_cast<std::int64_t>(kFileTimeAt1970)) * 100;
}

LONGLONG FileTimeOf(std::int64_t nanoseconds) {
  // What is finer than a step is cut off: 250 ns make 2 steps, and a time read back is then 200
  // ns.
  return nanoseconds / 100 + static_cast<LONGLONG>(kFileTimeAt1970);
}

// A read or write that the open handle does not allow is a handle of the wrong kind, as POSIX's
// EBADF.
DWORD HandleError(DWORD error) { return error == ERROR_ACCESS_DENIED ? ERROR_INVALID_HANDLE : error; }

// To be called straight after the call that failed: any other Windows call in between, CloseHandle
// included, may change the thread's last error.
void FailLast(HostStatus& status, HostCallKind kind = HostCallKind::kOther) {
  FailWindows(status, ::GetLastError(), kind);
}

// A handle owned by its holder.
struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The wide form of a host name; failure 3 for bytes that are no WTF-8.
std::optional<std::wstring> WideName(const std::string& name, HostStatus& status) {
  auto wide = WideFromWtf8(name);
  if (!wide) {
    status.system_failure = kPathNotFound;
    status.message = "the name is not valid WTF-8";
  }
  return wide;
}

// The longest name Windows' file systems keep in a folder, in UTF-16 units.
constexpr std::size_t kMaxComponent = 255;

// A name that stands for itself in a relative open: no separator, no stream, not empty, not
// longer than a folder keeps.
bool IsPlainComponent(std::wstring_view name) {
  // An empty name has to be refused because a relative open of it yields the folder itself, which
  // ReopenFolder uses on purpose.
  return !name.empty() && name.size() <= kMaxComponent &&
         name.find_first_of(L"\\/:") == std::wstring_view::npos && name != L"." && name != L"..";
}

// How a relative open is done; the defaults open an existing entry for its attributes alone.
// Callers fill the fields by position, so their order is part of the interface.
struct RelativeOpen {
  ACCESS_MASK access = FILE_READ_ATTRIBUTES;
  ULONG disposition = FILE_OPEN;
  ULONG options = 0;
  ULONG attributes = 0;
};

// Opens `name` in `folder` natively; the NTSTATUS, with `opened` set on success.
NTSTATUS OpenRelativeNative(HANDLE folder, std::wstring_view name, const RelativeOpen& how,
                            HANDLE& opened) {
  // A counted string that points into `name`, with both lengths in bytes. A USHORT holds up to
  // 32767 units, far more than the 255 that OpenRelative lets through.
  UNICODE_STRING text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                      static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                      const_cast<PWSTR>(name.data())};
  OBJECT_ATTRIBUTES object{};
  // The folder's handle as the root makes the name relative to it, and the flag makes names match
  // without regard to case, as Win32 does.
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  // Synchronous I/O needs the SYNCHRONIZE right, so it is added to whatever access is asked; with
  // it a read or write returns only when it is done.
  return ::NtCreateFile(&opened, how.access | SYNCHRONIZE, &object, &io, nullptr, how.attributes,
                        kShareAll, how.disposition,
                        how.options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT,
                        nullptr, 0);
}

// Opens `name` in `folder`, a plain component; nullptr with the status filled when it fails
// (a missing name too, which callers that expect it look for in `missing`).
OwnedHandle OpenRelative(HANDLE folder, const std::string& name, const RelativeOpen& how,
                         HostStatus& status, bool* missing = nullptr) {
  const auto wide = WideName(name, status);
  if (!wide) return nullptr;
  if (!IsPlainComponent(*wide)) {
    status.system_failure = kPathNotFound;
    status.message = "not a name in one folder";
    return nullptr;
  }
  HANDLE opened = nullptr;
  const NTSTATUS result = OpenRelativeNative(folder, *wide, how, opened);
  if (NT_SUCCESS(result)) return OwnedHandle(opened);
  // A name Windows cannot hold ("*.POW") is not there either: the caller's own rules judge it.
  if (missing != nullptr &&
      (result == STATUS_OBJECT_NAME_NOT_FOUND || result == STATUS_OBJECT_NAME_INVALID)) {
    *missing = true;
    // The status stays untouched here. The caller either fills it, as OpenAt and OpenFolderAt do,
    // or takes the absence as an answer, as InspectAt does.
    return nullptr;
  }
  FailNative(status, result, HostCallKind::kOther);
  return nullptr;
}

// The folder itself, opened again: a listing moves a handle's position, and the folder's
// handle is shared.
OwnedHandle ReopenFolder(HANDLE folder, ACCESS_MASK access, HostStatus& status) {
  HANDLE opened = nullptr;
  // An empty name relative to a folder's handle opens that same folder as a new file object, with
  // a listing position of its own.
  const NTSTATUS result = OpenRelativeNative(folder, L"", {access, FILE_OPEN, FILE_DIRECTORY_FILE, 0},
                                             opened);
  if (NT_SUCCESS(result)) return OwnedHandle(opened);
  FailNative(status, result, HostCallKind::kOther);
  return nullptr;
}

ULONG ReparseTagOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // 0 means no reparse point, and also a handle that could not be asked; the tag itself has a
  // meaning only when the attribute is set.
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? tag.ReparseTag : 0;
}

// A reparse point that stands for another name: a link, which a walk follows itself.
bool IsNameSurrogate(ULONG tag) { return tag != 0 && IsReparseTagNameSurrogate(tag); }

FileKind KindOfDisk(DWORD attributes, ULONG tag) {
  // Links are tested first because a junction or a link to a folder carries the directory
  // attribute as well. A reparse point that is no surrogate counts as the file or folder it
  // presents.
  if (IsNameSurrogate(tag)) return FileKind::kSymlink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kDirectory;
  return FileKind::kRegular;
}

// Owner and descriptor numbers, where the handle may read them.
void ReadSecurity(HANDLE handle, FileInfo& info) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SECURITY_INFORMATION wanted =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, wanted, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    // Not a failure of the inspection: the numbers just keep the values a fresh FileInfo has.
    return;
  }
  // `owner` points into the descriptor, so both numbers are taken before the descriptor is freed.
  if (owner != nullptr) info.owner = NumberOfSid(owner);
  info.group = NumberOfDescriptor(descriptor, ::GetSecurityDescriptorLength(descriptor));
  ::LocalFree(descriptor);
}

FileInfo InspectHandle(HANDLE handle, HostStatus& status) {
  FileInfo info;
  const DWORD type = ::GetFileType(handle);
  // Consoles and pipes have no size, times or index to ask for, so only the kind is set.
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    info.kind = type == FILE_TYPE_CHAR ? FileKind::kCharacterDevice : FileKind::kFifo;
    return info;
  }
  BY_HANDLE_FILE_INFORMATION file{};
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(handle, &file) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    FailLast(status);
    return {};
  }
  info.kind = KindOfDisk(file.dwFileAttributes, ReparseTagOf(handle));
  // The mode of a file holds Windows attributes, not permission bits; CheckWritable reads the
  // read-only bit from it, and SetMode takes such a value back.
  info.mode = file.dwFileAttributes;
  if (info.kind == FileKind::kDirectory) info.mode |= kSharedFolderMode;
  // The size comes in two halves: high 1 and low 0 make 4,294,967,296 bytes.
  info.size = (std::uint64_t{file.nFileSizeHigh} << 32) | file.nFileSizeLow;
  info.modified_ns = NanosecondsOf(basic.LastWriteTime.QuadPart);
  info.accessed_ns = NanosecondsOf(basic.LastAccessTime.QuadPart);
  info.changed_ns = NanosecondsOf(basic.ChangeTime.QuadPart);
  info.device = file.dwVolumeSerialNumber;
  // Together with the volume's serial number this tells files apart whatever their names;
  // hidden_by_us_ uses the pair as its key.
  info.inode = (std::uint64_t{file.nFileIndexHigh} << 32) | file.nFileIndexLow;
  info.links = file.nNumberOfLinks;
  // A removed file still open keeps its name until its last handle goes, on Windows before 10.
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending) {
    // LinkUnnamedAt takes 0 links as the sign of a removed file.
    info.links = 0;
  }
  ReadSecurity(handle, info);
  return info;
}

// Retries `attempt(name)` (an NTSTATUS) under fresh names of `prefix` while the name is taken.
template <typename Attempt>
void WithFreshTempName(std::string_view prefix, std::string& name, HostStatus& status,
                       Attempt&& attempt) {
  constexpr int kAttempts = 100;
  // Starting out as a collision lets the loop make its first try.
  NTSTATUS result = STATUS_OBJECT_NAME_COLLISION;
  // Success or another kind of failure ends the loop at once; after 100 taken names the last
  // collision is reported as the failure, and `name` still holds the last one tried.
  for (int tries = 0; tries < kAttempts && result == STATUS_OBJECT_NAME_COLLISION; ++tries) {
    name = std::string(prefix) + UniqueSuffix();
    // Each byte becomes one wide character, which is right for ASCII only, so the prefix and the
    // suffix must be ASCII.
    result = attempt(std::wstring(name.begin(), name.end()));
  }
  if (!NT_SUCCESS(result)) FailNative(status, result, HostCallKind::kOther);
}

// A Windows before 10 (or Wine) that knows no such information class or flags.
bool IsUnknownInformation(NTSTATUS result) {
  // An invalid parameter can have other causes too; the classic call that follows then gives the
  // result that counts.
  return result == STATUS_INVALID_INFO_CLASS || result == STATUS_INVALID_PARAMETER ||
         result == STATUS_NOT_SUPPORTED || result == STATUS_NOT_IMPLEMENTED;
}

// Gives `handle` the name `name` in `folder` by `information` (a rename or a link), in the
// Windows 10 form with `flags` first, else in the classic one with `classic_flag`.
NTSTATUS NameByHandle(HANDLE handle, HANDLE folder, std::wstring_view name, int modern,
                      ULONG flags, int classic, ULONG classic_flag) {
  // The struct's own space for one character and its padding come on top: on 64-bit Windows it
  // takes 24 bytes with the name at offset 20, so a name of 3 characters gets 30 bytes and uses
  // 26.
  const std::size_t bytes = sizeof(NameInformation) + name.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(bytes);
  auto* info = reinterpret_cast<NameInformation*>(buffer.data());
  info->root_directory = folder;
  info->name_length = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(info->name, name.data(), info->name_length);
  // Equal classes skip the first try, and this starting value then sends them straight to the
  // classic call; LinkUnnamedAt relies on that.
  NTSTATUS result = STATUS_INVALID_INFO_CLASS;
  if (modern != classic) {
    info->flags = flags;
    result = SetInformation(handle, info, bytes, modern);
  }
  if (IsUnknownInformation(result)) {
    // The same buffer serves again; only the first word differs between the two forms.
    info->flags = classic_flag;
    result = SetInformation(handle, info, bytes, classic);
  }
  return result;
}

// "\??\C:\x" as "C:\x", "\??\UNC\s\x" as "\\s\x", any other "\??\" form as "\\?\".
std::wstring Win32FormOf(std::wstring target) {
  if (!target.starts_with(L"\\??\\")) return target;
  target.erase(0, 4);
  if (target.size() >= 2 && target[1] == L':') return target;
  if (target.starts_with(L"UNC\\")) return L"\\\\" + target.substr(4);
  return L"\\\\?\\" + target;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Leaves out empty parts, so doubled, leading and trailing separators vanish: "\a//b\" gives "a"
// and "b".
std::vector<std::string> SplitAtSeparators(std::string_view rest) {
  std::vector<std::string> parts;
  while (!rest.empty()) {
    const auto end = std::find_if(rest.begin(), rest.end(), IsSeparator);
    if (end != rest.begin()) parts.emplace_back(rest.begin(), end);
    if (end == rest.end()) break;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.begin()) + 1);
  }
  return parts;
}

// The full Windows path of `path` (a drive's current folder for "C:"), as WTF-8.
std::string FullPathOf(const std::wstring& path, HostStatus& status) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    // Also turns "C:" without a separator into that drive's current folder, which Drive depends
    // on.
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()),
                                            full.data(), nullptr);
    if (length == 0) {
      FailLast(status);
      return {};
    }
    // When the path fits, the length excludes the terminating zero; when it does not, it is the
    // size needed with the zero. A path of 300 characters first gives 301, the buffer grows to
    // that, and the second call gives 300, which is below 301.
    if (length < full.size()) {
      full.resize(length);
      return Wtf8FromWide(full);
    }
    full.resize(length);
  }
}

OwnedHandle OpenFolderPath(const std::wstring& path, HostStatus& status) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Links in the path are
  // followed here, unlike in OpenNoFollow.
  HANDLE opened = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE | READ_CONTROL |
                                                  FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
  // INVALID_HANDLE_VALUE is not null, so it must be caught before the handle goes into an
  // OwnedHandle, which would take it for an open one.
  if (opened == INVALID_HANDLE_VALUE) {
    FailLast(status);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // The open succeeds on an ordinary file too, so the attribute has to decide.
  if (!::GetFileInformationByHandle(opened, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(opened);
    status.system_failure = kPathNotFound;
    status.message = "not a folder";
    return nullptr;
  }
  return OwnedHandle(opened);
}

// The folder that holds `folder`, opened by the path Windows gives the folder now; a drive's
// root is its own parent, as "/" is on POSIX.
OwnedHandle OpenParentFolder(HANDLE folder, HostStatus& status) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(folder, path.data(),
                                                     static_cast<DWORD>(path.size()), 0);
    if (length == 0) {
      FailLast(status);
      return nullptr;
    }
    // The same rule as in FullPathOf: a length not below the buffer's size is the size to grow to.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);
  }
  while (path.size() > 1 && path.back() == L'\\') path.pop_back();
  // The path ends in no separator now, so what follows the last one is the folder's own name.
  // "\\?\C:\a\b" is cut to "\\?\C:\a" and "\\?\C:\a" to "\\?\C:", before the separator is added
  // below.
  const auto last = path.rfind(L'\\');
  // "\\?\C:" (the root): keep it, with its separator again.
  const bool at_root = last == std::wstring::npos || path.substr(last + 1).find(L':') != std::wstring::npos;
  if (!at_root) path.resize(last);
  // The root needs this separator: "\\?\C:" names the volume itself, "\\?\C:\" its top folder.
  path += L'\\';
  return OpenFolderPath(path, status);
}

// Where the name is a link, the handle is the link's own. A caller that wants no links calls
// RefuseLink next; RemoveAt and RenameAt work on the link itself.
OwnedHandle OpenNoFollow(HANDLE folder, const std::string& name, ACCESS_MASK access,
                         ULONG options, HostStatus& status, bool* missing = nullptr) {
  return OpenRelative(folder, name, {access, FILE_OPEN, options | FILE_OPEN_REPARSE_POINT, 0},
                      status, missing);
}

// Refuses a handle opened on a link where a link is not to be followed: failure 3, as POSIX
// gives for O_NOFOLLOW.
bool RefuseLink(OwnedHandle& handle, HostStatus& status) {
  // Works only on a handle opened with FILE_OPEN_REPARSE_POINT; without it Windows has followed
  // the link already and nothing is left to see. The handle is closed when the answer is true.
  if (!IsNameSurrogate(ReparseTagOf(handle.get()))) return false;
  handle.reset();
  status.system_failure = kPathNotFound;
  status.message = "a link, not followed";
  return true;
}

// A zero time or a zero attribute word means "leave as it is" to Windows, which is why callers
// zero the struct and fill in just the fields they change.
bool SetBasicInformation(HANDLE handle, FILE_BASIC_INFO basic) {
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

constexpr std::array<std::string_view, 4> kDeviceBases = {"CON", "PRN", "AUX", "NUL"};
constexpr std::array<std::string_view, 2> kNumberedDeviceBases = {"COM", "LPT"};

}  // namespace

bool IsNameWindowsRefuses(std::string_view name) {
  if (name.empty()) return false;
  // Win32 strips dots and spaces from the end of a name, so "a." would reach "a"; "." and ".." are
  // the exceptions.
  if (name.back() == '.' || name.back() == ' ') return name != "." && name != "..";
  // A device name counts with an extension and with spaces before it: "nul.txt" is cut to "nul"
  // and "com1 .x" to "com1", then put in capitals for the comparison.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::ranges::transform(base, base.begin(), AsciiUpper);
  if (std::ranges::find(kDeviceBases, base) != kDeviceBases.end()) return true;
  // Exactly one digit from 1 to 9 makes a numbered device: "LPT1" is refused, while "COM10" has
  // five characters and passes.
  return base.size() == 4 &&
         std::ranges::find(kNumberedDeviceBases, base.substr(0, 3)) !=
             kNumberedDeviceBases.end() &&
         base[3] >= '1' && base[3] <= '9';
}

FileHandle WindowsFileSystem::OpenDevice(const std::string& path, DeviceAccess access,
                                         HostStatus& status) {
  const auto wide = WideName(path, status);
  if (!wide) return FileHandle::kNoFile;
  const bool write_only = access == DeviceAccess::kWrite;
  // Append access without the right to write elsewhere puts each write at the end. A write-only
  // open also creates a missing file, while the other kinds of access need something that exists.
  HANDLE opened = ::CreateFileW(wide->c_str(), write_only ? FILE_APPEND_DATA | SYNCHRONIZE
                                                          : GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                write_only ? OPEN_ALWAYS : OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    FailLast(status);
    return FileHandle::kNoFile;
  }
  return File(opened);
}

std::string WindowsFileSystem::OwnPortPath(DeviceName device) const {
  const char* stem = device.kind == DeviceKind::kPrinter ? "LPT" : "COM";
  // The "\\.\" prefix is needed for units above 9, which Win32 does not take as devices by their
  // bare name.
  return "\\\\.\\" + std::string(stem) + std::to_string(device.unit);
}

void WindowsFileSystem::SetBaudRate(FileHandle file, unsigned baud, HostStatus& status) {
  DCB settings{};
  settings.DCBlength = sizeof settings;
  // Something that is no serial port, such as a console or a file, is left alone without a
  // failure. For a port, reading the settings first means that only the rate changes.
  if (::GetFileType(Win(file)) != FILE_TYPE_CHAR || !::GetCommState(Win(file), &settings)) return;
  settings.BaudRate = baud;
  if (!::SetCommState(Win(file), &settings)) {
    status.system_failure = kFunctionNotSupported;
    status.message = "unsupported baud rate";
  }
}

// Goes on until the buffer is full or the input ends, so a short count without a failure means the
// end, even for a pipe that delivers in small pieces. Bytes read before a failure are still
// counted.
std::size_t WindowsFileSystem::Read(FileHandle file, char* buffer, std::size_t size,
                                    HostStatus& status) {
  std::size_t total = 0;
  while (total < size) {
    // ReadFile counts in a DWORD, so a large request goes in pieces of at most 1 GiB: 3 GiB take
    // three calls.
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size - total, 1U << 30));
    DWORD got = 0;
    if (!::ReadFile(Win(file), buffer + total, asked, &got, nullptr)) {
      // The other end of a pipe closed: the end of the input.
      const DWORD error = ::GetLastError();
      if (error != ERROR_BROKEN_PIPE) FailWindows(status, HandleError(error), HostCallKind::kRead);
      break;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

std::size_t WindowsFileSystem::Write(FileHandle file, std::string_view bytes,
                                     HostStatus& status) {
  std::size_t total = 0;
  while (total < bytes.size()) {
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - total, 1U << 30));
    DWORD put = 0;
    if (!::WriteFile(Win(file), bytes.data() + total, asked, &put, nullptr)) {
      const DWORD error = ::GetLastError();
      if (IsDiskFullError(error)) {
        // A full disk shows in the short count. The words pass through a separate status so that
        // no failure number reaches the caller's.
        HostStatus words;
        FailWindows(words, error, HostCallKind::kWrite);
        status.message = words.message;
      } else {
        FailWindows(status, HandleError(error), HostCallKind::kWrite);
      }
      break;
    }
    // Without this, a write that succeeds but takes nothing would repeat for ever.
    if (put == 0) break;
    total += put;
  }
  // Bytes written before a failure need flushing too, so the handle is noted whatever the outcome;
  // SyncFileSystem flushes what is noted.
  if (total > 0) {
    const std::lock_guard lock(mutex_);
    written_.insert(file);
  }
  return total;
}

std::uint64_t WindowsFileSystem::Seek(FileHandle file, SeekOrigin origin, HostStatus& status) {
  // Pipes and consoles have no position: 0 and no failure.
  if (::GetFileType(Win(file)) != FILE_TYPE_DISK) return 0;
  LARGE_INTEGER position{};
  // Moves by zero bytes from the chosen end, so a seek to the end returns the file's size.
  if (!::SetFilePointerEx(Win(file), LARGE_INTEGER{}, &position,
                          origin == SeekOrigin::kStart ? FILE_BEGIN : FILE_END)) {
    FailLast(status);
    return 0;
  }
  return static_cast<std::uint64_t>(position.QuadPart);
}

void WindowsFileSystem::Close(FileHandle file, HostStatus& status) {
  {
    // The records go before the handle does: Windows reuses handle values, and another thread
    // could otherwise be given the same number and lose its new entries, or inherit the old ones.
    const std::lock_guard lock(mutex_);
    written_.erase(file);
    locked_.erase(file);
    std::erase_if(created_, [&](const auto& entry) { return entry.second == file; });
  }
  if (!::CloseHandle(Win(file))) FailLast(status, HostCallKind::kWrite);
}

void WindowsFileSystem::SyncFile(FileHandle file, HostStatus& status) {
  // Consoles and pipes have nothing to flush (ERROR_INVALID_HANDLE, ERROR_INVALID_FUNCTION).
  if (::GetFileType(Win(file)) != FILE_TYPE_DISK) return;
  if (!::FlushFileBuffers(Win(file))) FailLast(status, HostCallKind::kWrite);
}

std::string WindowsFileSystem::WorkingFolder(HostStatus& status) {
  return FullPathOf(L".", status);
}

std::uint64_t WindowsFileSystem::FreeSpace(const std::string& folder, HostStatus& status) {
  const auto wide = WideName(folder, status);
  if (!wide) return 0;
  ULARGE_INTEGER available{};
  // The first figure is what the caller may use, so a quota counts, not only the disk's free
  // space.
  if (!::GetDiskFreeSpaceExW(wide->c_str(), &available, nullptr, nullptr)) {
    FailLast(status);
    return 0;
  }
  return available.QuadPart;
}

FolderHandle WindowsFileSystem::OpenFolder(const std::string& path, HostStatus& status) {
  const auto wide = WideName(path, status);
  if (!wide) return FolderHandle::kNoFolder;
  // From here the handle belongs to the caller, who ends it with CloseFolder.
  OwnedHandle folder = OpenFolderPath(*wide, status);
  return folder ? Folder(folder.release()) : FolderHandle::kNoFolder;
}

FolderHandle WindowsFileSystem::OpenFolderAt(FolderHandle folder, const std::string& name,
                                             HostStatus& status) {
  OwnedHandle opened;
  // A native relative open gives ".." no special meaning and IsPlainComponent refuses it, so the
  // parent is found through the folder's path.
  if (name == "..") {
    opened = OpenParentFolder(Win(folder), status);
  } else {
    bool missing = false;
    opened = OpenNoFollow(Win(folder), name,
                          FILE_READ_ATTRIBUTES | FILE_TRAVERSE | FILE_LIST_DIRECTORY | READ_CONTROL,
                          FILE_DIRECTORY_FILE, status, &missing);
    // A missing folder on the way is a path that does not exist.
    if (missing) {
      status.system_failure = kPathNotFound;
      status.message = "no such folder";
    }
    // A junction passes the directory option and is open as itself here, so it has to be turned
    // away explicitly.
    if (opened && RefuseLink(opened, status)) return FolderHandle::kNoFolder;
  }
  return opened ? Folder(opened.release()) : FolderHandle::kNoFolder;
}

void WindowsFileSystem::CloseFolder(FolderHandle folder) { ::CloseHandle(Win(folder)); }

FileInfo WindowsFileSystem::InspectFolder(FolderHandle folder, HostStatus& status) {
  return InspectHandle(Win(folder), status);
}

FileInfo WindowsFileSystem::InspectAt(FolderHandle folder, const std::string& name,
                                      LinkUse links, HostStatus& status) {
  if (name == "." || name == "..") {
    if (name == ".") return InspectFolder(folder, status);
    // "..", like ".", is no plain component and would be refused by OpenRelative.
    OwnedHandle parent = OpenParentFolder(Win(folder), status);
    return parent ? InspectHandle(parent.get(), status) : FileInfo{};
  }
  bool missing = false;
  const ULONG follow = links == LinkUse::kFollow ? 0 : FILE_OPEN_REPARSE_POINT;
  OwnedHandle opened = OpenRelative(Win(folder), name,
                                    {FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_OPEN, follow, 0},
                                    status, &missing);
  // A missing name gives an empty FileInfo and no failure; any other error has filled the status.
  if (!opened) return {};
  return InspectHandle(opened.get(), status);
}

std::string WindowsFileSystem::ReadLinkAt(FolderHandle folder, const std::string& name,
                                          HostStatus& status) {
  // Without a `missing` flag a name that is not there is reported as a failure, unlike in
  // InspectAt.
  OwnedHandle link = OpenNoFollow(Win(folder), name, FILE_READ_ATTRIBUTES, 0, status);
  if (!link) return {};
  // The largest size reparse data can have, so one call is enough.
  std::vector<std::byte> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    FailLast(status);
    return {};
  }
  ReparseData header{};
  // Copied rather than cast, and no more than was received; a shorter answer leaves the remaining
  // fields zero.
  std::memcpy(&header, buffer.data(), std::min<std::size_t>(got, sizeof header));
  // The path area starts at byte 16 for a junction and, behind the flags word, at byte 20 for a
  // symbolic link.
  std::size_t path_start = sizeof header;
  bool relative = false;
  if (header.tag == IO_REPARSE_TAG_SYMLINK) {
    ULONG flags = 0;
    std::memcpy(&flags, buffer.data() + sizeof header, sizeof flags);
    relative = (flags & kSymlinkFlagRelative) != 0;
    path_start += sizeof flags;
  } else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    status.system_failure = kPathNotFound;
    status.message = "a reparse point that is no link the walk can follow";
    return {};
  }
  const std::size_t from = path_start + header.substitute_offset;
  // Offset and length come from the disk, so they are checked before the copy: a symbolic link
  // with offset 0 and length 20 needs at least 40 bytes received.
  if (from + header.substitute_length > got) {
    status.system_failure = kPathNotFound;
    status.message = "a damaged link";
    return {};
  }
  std::wstring target(header.substitute_length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buffer.data() + from, header.substitute_length);
  // A relative target stays as stored; an absolute one is in the native form and needs its prefix
  // changed.
  return Wtf8FromWide(relative ? target : Win32FormOf(std::move(target)));
}

void WindowsFileSystem::ListFolderAt(FolderHandle folder, std::vector<DirectoryEntry>& entries,
                                     HostStatus& status) {
  entries.clear();
  // The caller's folder handle may lack the position or the right for a listing, so a handle of
  // its own is used and closed at the end.
  OwnedHandle listing = ReopenFolder(Win(folder), FILE_LIST_DIRECTORY, status);
  if (!listing) return;
  std::vector<std::byte> buffer(64 * 1024);
  // The first call starts the listing from the beginning; the class set inside the loop makes
  // later calls go on from there.
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(listing.get(), kind, buffer.data(),
                                        static_cast<DWORD>(buffer.size()))) {
    kind = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      // The length is in bytes and the name has no terminating zero.
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        const std::wstring_view short_name(
            entry->ShortName,
            static_cast<unsigned char>(entry->ShortNameLength) / sizeof(wchar_t));
        const DWORD attributes = entry->FileAttributes;
        entries.push_back({Wtf8FromWide(name), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           Wtf8FromWide(short_name),
                           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0});
      }
      // The offset counts from the current entry, and 0 marks the last one in this buffer; the
      // next call fetches more.
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  // Only a failed call ends the loop, and ERROR_NO_MORE_FILES is the normal end. After any other
  // error the entries read so far stay in the list.
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) FailWindows(status, error, HostCallKind::kRead);
}

FileHandle WindowsFileSystem::OpenAt(FolderHandle folder, const std::string& name,
                                     OpenPurpose purpose, LinkUse links, HostStatus& status) {
  const ACCESS_MASK access =
      (purpose == OpenPurpose::kWrite ? GENERIC_WRITE : GENERIC_READ) | READ_CONTROL;
  bool missing = false;
  ULONG options = links == LinkUse::kFollow ? 0 : FILE_OPEN_REPARSE_POINT;
  if (purpose == OpenPurpose::kWrite) options |= FILE_NON_DIRECTORY_FILE;  // a folder is 5
  OwnedHandle opened =
      OpenRelative(Win(folder), name, {access, FILE_OPEN, options, 0}, status, &missing);
  // OpenRelative has left the status empty for a missing name. Here it is a file not found, where
  // OpenFolderAt reports a path not found.
  if (missing) {
    status.system_failure = kFileNotFound;
    status.message = ErrorText(ERROR_FILE_NOT_FOUND);
  }
  // When links are followed, Windows has resolved them during the open, so the test is for the
  // other case only.
  if (!opened || (links == LinkUse::kNoFollow && RefuseLink(opened, status))) {
    return FileHandle::kNoFile;
  }
  return File(opened.release());
}

FileInfo WindowsFileSystem::InspectOpen(FileHandle file, HostStatus& status) {
  return InspectHandle(Win(file), status);
}

// Disk files never block: nothing to undo.
void WindowsFileSystem::SetBlocking(FileHandle, HostStatus&) {}

FileHandle WindowsFileSystem::CreateUnnamedAt(FolderHandle, std::uint32_t, HostStatus& status) {
  status.system_failure = kFunctionNotSupported;
  status.message = kWindowsHasNoUnnamedFiles;
  return FileHandle::kNoFile;
}

FileHandle WindowsFileSystem::CreateNamedTempAt(FolderHandle folder, std::uint32_t,
                                                std::string& name, HostStatus& status) {
  HANDLE created = nullptr;
  WithFreshTempName(kTempFilePrefix, name, status, [&](const std::wstring& candidate) {
    // FILE_CREATE fails on a name that exists, which is the collision that brings the next name.
    // DELETE lets RenameAt rename the file by this handle, and the two WRITE rights let its owner
    // and access list be changed.
    return OpenRelativeNative(
        Win(folder), candidate,
        {GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
         FILE_CREATE, FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_HIDDEN},
        created);
  });
  if (status.failed()) return FileHandle::kNoFile;
  HostStatus ignored;
  const FileInfo info = InspectHandle(created, ignored);
  const std::lock_guard lock(mutex_);
  // Remembers that the hidden mark is the temporary name's and not the user's, so RenameAt may
  // take it off.
  hidden_by_us_.insert({info.device, info.inode});
  // Lets RenameAt find this handle by folder and name; Close drops the entry if no rename comes.
  created_[{folder, name}] = File(created);
  return File(created);
}

void WindowsFileSystem::LinkUnnamedAt(FileHandle file, FolderHandle folder,
                                      std::string_view prefix, std::string& name,
                                      HostStatus& status) {
  // A removed file gets no name again, though Windows before 10 keeps its old one a while.
  const FileInfo info = InspectHandle(Win(file), status);
  if (status.failed()) return;
  if (info.links == 0) {
    status.system_failure = kFileNotFound;
    status.message = "the file has been removed";
    return;
  }
  WithFreshTempName(prefix, name, status, [&](const std::wstring& candidate) {
    // FALSE forbids replacing, so a taken name comes back as a collision and the next one is
    // tried. With both classes the same there is no Windows 10 form to try first.
    return NameByHandle(Win(file), Win(folder), candidate, kFileLinkInformation, FALSE,
                        kFileLinkInformation, FALSE);
  });
}

bool WindowsFileSystem::TryLock(FileHandle file, HostStatus& status) {
  const std::lock_guard lock(mutex_);
  // A range lock is not taken twice by one handle, as flock's is.
  if (locked_.contains(file)) return true;
  // A zeroed structure starts the range at byte 0; the two MAXDWORD halves of the length stretch
  // it over the whole file.
  OVERLAPPED from_start{};
  if (::LockFileEx(Win(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &from_start)) {
    locked_.insert(file);
    return true;
  }
  // A lock held elsewhere is an answer, not a failure: false with the status untouched.
  if (::GetLastError() != ERROR_LOCK_VIOLATION) FailLast(status);
  return false;
}

void WindowsFileSystem::CheckWritable(FolderHandle folder, const std::string& name,
                                      HostStatus& status) {
  // Opens for the attributes alone, which works even while another program has the file open
  // without sharing, so the read-only mark is judged first.
  OwnedHandle opened = OpenNoFollow(Win(folder), name, FILE_READ_ATTRIBUTES, 0, status);
  if (!opened) return;
  const FileInfo info = InspectHandle(opened.get(), status);
  if (status.failed()) return;
  if ((info.mode & FILE_ATTRIBUTE_READONLY) != 0) {
    status.system_failure = kAccessDenied;
    status.message = kReadOnlyFile;
    return;
  }
  // The access list's answer: an open for writing that writes nothing.
  OwnedHandle writable = OpenNoFollow(Win(folder), name, FILE_WRITE_DATA, 0, status);
  // Other failures, such as a sharing violation, keep their own words.
  if (!writable && status.system_failure == kAccessDenied) status.message = kReadOnlyFile;
}

// `group` stands for a whole security descriptor, which InspectHandle numbered earlier; the owner
// is taken from that descriptor, and the number passed for it is not used.
void WindowsFileSystem::SetOwner(FileHandle file, std::uint32_t, std::uint32_t group,
                                 HostStatus& status) {
  const auto descriptor = DescriptorOfNumber(group);
  if (!descriptor) return;  // the replaced file's descriptor could not be read
  // The owner, group and access list fetched below point into these bytes, so `descriptor` must
  // live until SetSecurityInfo returns.
  auto* given = reinterpret_cast<PSECURITY_DESCRIPTOR>(const_cast<char*>(descriptor->data()));
  PSID owner = nullptr;
  PSID owning_group = nullptr;
  PACL access = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorOwner(given, &owner, &defaulted);
  ::GetSecurityDescriptorGroup(given, &owning_group, &defaulted);
  ::GetSecurityDescriptorDacl(given, &present, &access, &defaulted);
  ::GetSecurityDescriptorControl(given, &control, &revision);
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  // Carries over whether the access list is closed to entries inherited from the folder; without
  // either flag that property would not follow the list.
  what |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                             : UNPROTECTED_DACL_SECURITY_INFORMATION;
  // A part that the descriptor lacks is left out of the request, so the file keeps its own.
  if (owner != nullptr) what |= OWNER_SECURITY_INFORMATION;
  if (owning_group != nullptr) what |= GROUP_SECURITY_INFORMATION;
  // The handle may have been opened without the right to change its security: a second one
  // of the same file asks for it.
  const HANDLE reopened =
      ::ReOpenFile(Win(file), READ_CONTROL | WRITE_DAC | WRITE_OWNER, kShareAll, 0);
  // When the second handle is refused, the call below still tries with the original one, which may
  // have the rights.
  const OwnedHandle guarded(reopened == INVALID_HANDLE_VALUE ? nullptr : reopened);
  const HANDLE target = guarded ? guarded.get() : Win(file);
  const DWORD result =
      ::SetSecurityInfo(target, SE_FILE_OBJECT, what, owner, owning_group, access, nullptr);
  // SetSecurityInfo returns its error directly, so GetLastError is not asked.
  if (result != ERROR_SUCCESS) FailWindows(status, result, HostCallKind::kOther);
}

void WindowsFileSystem::SetMode(FileHandle file, std::uint32_t mode, HostStatus& status) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = mode & kSettableAttributes;
  // A zero word would leave the old attributes in place; NORMAL is how Windows is told to clear
  // them.
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetBasicInformation(Win(file), basic)) return FailLast(status);
  HostStatus ignored;
  const FileInfo info = InspectHandle(Win(file), ignored);
  const std::lock_guard lock(mutex_);
  // The attributes are now those the caller asked for. If hidden is among them, a later RenameAt
  // must not remove it.
  hidden_by_us_.erase({info.device, info.inode});
}

void WindowsFileSystem::SetFileTimes(FileHandle file, std::int64_t accessed_ns,
                                     std::int64_t modified_ns, HostStatus& status) {
  FILE_BASIC_INFO basic{};
  // The attribute word stays zero, so the file's attributes are not touched.
  basic.LastAccessTime.QuadPart = FileTimeOf(accessed_ns);
  basic.LastWriteTime.QuadPart = FileTimeOf(modified_ns);
  if (!SetBasicInformation(Win(file), basic)) FailLast(status);
}

void WindowsFileSystem::RenameAt(FolderHandle folder, const std::string& from,
                                 const std::string& to, HostStatus& status) {
  const auto target = WideName(to, status);
  if (!target) return;
  if (!IsPlainComponent(*target)) {
    status.system_failure = kPathNotFound;
    status.message = "not a name in one folder";
    return;
  }
  // A file this object created is renamed by the handle it was created with: Windows may refuse
  // a rename over an open file by a second handle of the file (and Wine does).
  HANDLE moving = nullptr;
  OwnedHandle opened;
  {
    const std::lock_guard lock(mutex_);
    const auto created = created_.find({folder, from});
    if (created != created_.end()) {
      // The handle still belongs to whoever created the file: `opened` stays empty, so nothing is
      // closed when this method returns.
      moving = Win(created->second);
      created_.erase(created);
    }
  }
  if (moving == nullptr) {
    // The right to write attributes is for taking off the hidden mark below, DELETE is for the
    // rename. A link is renamed itself, not its target.
    opened = OpenNoFollow(Win(folder), from, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                          0, status);
    if (!opened) return;
    moving = opened.get();
  }
  HostStatus ignored;
  const FileInfo info = InspectHandle(moving, ignored);
  bool unhide = false;
  {
    const std::lock_guard lock(mutex_);
    // Asks and forgets in one step: erase returns 1 when the file was hidden here and 0 otherwise.
    unhide = hidden_by_us_.erase({info.device, info.inode}) != 0;
  }
  // The new file shows under its new name: the hidden mark was its temporary name's.
  if (unhide) {
    FILE_BASIC_INFO basic{};
    // Takes off the hidden bit alone and keeps the rest. This comes before the rename, so the new
    // name does not show up hidden for a moment.
    basic.FileAttributes = (info.mode & kSettableAttributes & ~std::uint32_t{FILE_ATTRIBUTE_HIDDEN});
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetBasicInformation(moving, basic)) return FailLast(status);
  }
  // With POSIX semantics a target that others hold open with delete sharing can be replaced; the
  // classic form is tried only where Windows does not know the newer one.
  const NTSTATUS result = NameByHandle(
      moving, Win(folder), *target, kFileRenameInformationEx,
      FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS,
      kFileRenameInformation, TRUE);
  if (!NT_SUCCESS(result)) FailNative(status, result, HostCallKind::kOther);
}

void WindowsFileSystem::RemoveAt(FolderHandle folder, const std::string& name,
                                 HostStatus& status) {
  // The option refuses folders, and since links are not followed, removing a link leaves its
  // target alone.
  OwnedHandle removing =
      OpenNoFollow(Win(folder), name, DELETE | FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE,
                   status);
  if (!removing) return;
  // With POSIX semantics the name is gone once this handle closes, even while others have the file
  // open; the classic form keeps the name until the last handle goes.
  DispositionInformation disposition{FILE_DISPOSITION_FLAG_DELETE |
                                     FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
  NTSTATUS result = SetInformation(removing.get(), &disposition, sizeof disposition,
                                   kFileDispositionInformationEx);
  if (IsUnknownInformation(result)) {
    // The classic class takes a single BOOLEAN, so the size passed is one byte, the low byte of
    // the word, which TRUE sets to 1.
    disposition.flags = TRUE;
    result = SetInformation(removing.get(), &disposition, sizeof(BOOLEAN),
                            kFileDispositionInformation);
  }
  if (!NT_SUCCESS(result)) FailNative(status, result, HostCallKind::kOther);
}

// Reports no failure and flushes nothing.
void WindowsFileSystem::SyncFolder(FolderHandle, HostStatus&) {}

void WindowsFileSystem::SyncFileSystem(FolderHandle, HostStatus& status) {
  std::set<FileHandle> written;
  {
    const std::lock_guard lock(mutex_);
    // Takes the whole set and leaves an empty one, so the slow flushes run without the lock and
    // writes made meanwhile are noted for the next sync.
    written.swap(written_);
  }
  // A failure does not stop the loop; the remaining files are still flushed.
  for (const FileHandle file : written) SyncFile(file, status);
}

CallerIdentity WindowsFileSystem::Caller() {
  CallerIdentity caller;
  caller.every_folder_shared = true;
  caller.trusted_owners = {kAdministratorsOwner, kSystemOwner};
  HANDLE token = nullptr;
  // Without the token the answer still has the two fixed owners, but no user and no groups.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return caller;
  const OwnedHandle owned(token);
  // The caller's user, the owner its new files get (Administrators for an elevated
  // administrator; Wine gives them the user) and the caller's groups.
  const auto query = [&](TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    // The call above fails on purpose and yields only the size needed; the second call fills the
    // buffer. An empty result means that the token would not tell.
    std::vector<std::byte> buffer(size);
    if (!::GetTokenInformation(token, what, buffer.data(), size, &size)) buffer.clear();
    return buffer;
  };
  const std::vector<std::byte> user = query(TokenUser);
  if (!user.empty()) {
    // The SID lies inside the buffer, so it is turned into a number while the buffer is alive.
    caller.user = NumberOfSid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  }
  const std::vector<std::byte> owner = query(TokenOwner);
  if (!owner.empty()) {
    caller.trusted_owners.push_back(
        NumberOfSid(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner));
  }
  const std::vector<std::byte> groups = query(TokenGroups);
  if (!groups.empty()) {
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    for (DWORD i = 0; i < list->GroupCount; ++i) {
      // A token can list groups that are switched off or serve only to deny; these grant nothing
      // and are left out.
      if ((list->Groups[i].Attributes & SE_GROUP_ENABLED) != 0) {
        caller.groups.push_back(NumberOfSid(list->Groups[i].Sid));
      }
    }
  }
  return caller;
}

// The process's own handle, not a copy: closing it closes standard input for the whole process.
FileHandle WindowsFileSystem::StandardInput() { return File(::GetStdHandle(STD_INPUT_HANDLE)); }

// Splits a path into its start and its parts without asking the disk: "C:\a/b" gives "C:\" with a
// and b, "C:a" gives "C:" with a, "\a" gives "\" with a, and "a\b" has no start.
HostPath WindowsFileSystem::SplitHostPath(std::string_view path) const {
  std::string_view rest = path;
  std::string prefix;
  // "\\?\" and "\\.\" take the rest as it stands.
  if (rest.size() >= 4 && IsSeparator(rest[0]) && IsSeparator(rest[1]) &&
      (rest[2] == '?' || rest[2] == '.') && IsSeparator(rest[3])) {
    // Forward slashes are accepted and come out as backslashes: "//?/" becomes "\\?\".
    prefix = std::string("\\\\") + rest[2] + "\\";
    rest.remove_prefix(4);
  }
  if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') {
    // Keeps "C:\a" apart from "C:a", which counts from the drive's current folder.
    const bool from_root = rest.size() > 2 && IsSeparator(rest[2]);
    HostPath split{prefix + std::string(rest.substr(0, 2)) + (from_root ? "\\" : ""),
                   SplitAtSeparators(rest.substr(2))};
    return split;
  }
  if (!prefix.empty()) {
    // "\\?\Volume{...}\x": the volume is the start.
    std::vector<std::string> parts = SplitAtSeparators(rest);
    if (parts.empty()) return {prefix, {}};
    std::string start = prefix + parts.front() + "\\";
    parts.erase(parts.begin());
    return {start, parts};
  }
  if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    // "\\server\share\x": the share is the start.
    std::vector<std::string> parts = SplitAtSeparators(rest);
    // A server without a share has nothing to open below it, so the text is kept whole as the
    // start, with no parts.
    if (parts.size() < 2) return {std::string(rest), {}};
    std::string start = "\\\\" + parts[0] + "\\" + parts[1] + "\\";
    parts.erase(parts.begin(), parts.begin() + 2);
    return {start, parts};
  }
  if (!rest.empty() && IsSeparator(rest[0])) return {"\\", SplitAtSeparators(rest)};
  // No start means a path relative to the working folder.
  return {std::nullopt, SplitAtSeparators(rest)};
}

std::optional<HostDrive> WindowsFileSystem::Drive(char letter, HostStatus& status) {
  letter = AsciiUpper(letter);
  // Bit 0 of the drive mask is A, so D is tested with 1 shifted by 3, or 8. A character that is no
  // letter has to be caught first, or the shift would leave the mask's range.
  if (letter < 'A' || letter > 'Z' ||
      (::GetLogicalDrives() & (DWORD{1} << (letter - 'A'))) == 0) {
    return std::nullopt;
  }
  const std::wstring root{static_cast<wchar_t>(letter), L':', L'\\'};
  // "D:" without its separator expands to the current folder on that drive; "D:\" would give the
  // root.
  HostDrive drive{Wtf8FromWide(root), FullPathOf(root.substr(0, 2), status)};
  return drive;
}

bool WindowsFileSystem::RenamesOverOpenFiles(FolderHandle folder) {
  constexpr DWORD kSupportsPosixUnlinkRename = 0x400;  // FILE_SUPPORTS_POSIX_UNLINK_RENAME
  DWORD flags = 0;
  // A volume that cannot be asked counts as one without the feature.
  return ::GetVolumeInformationByHandleW(Win(folder), nullptr, 0, nullptr, nullptr, &flags,
                                         nullptr, 0) &&
         (flags & kSupportsPosixUnlinkRename) != 0;
}

// A working folder on a share (\\server\share) has no letter: C stands for the system's drive.
char WindowsFileSystem::CurrentDrive(HostStatus& status) {
  const std::string working = WorkingFolder(status);
  // The result is a letter in capitals, even when the working folder is spelled with a small one.
  if (working.size() >= 2 && IsAsciiLetter(working[0]) && working[1] == ':') {
    return AsciiUpper(working[0]);
  }
  return 'C';
}

bool WindowsFileSystem::RefusesName(std::string_view name) const {
  return IsNameWindowsRefuses(name);
}

FileSystem& HostFileSystem() {
  // One object for the process, built at the first call, so the mutex and the records of handles
  // are shared by whoever uses the host's files.
  static WindowsFileSystem host;
  return host;
}

}  // namespace powconv
