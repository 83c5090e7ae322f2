/*
 * Runs the Windows file system on real files in a temporary folder, from single calls on an open
 * folder up to the layers that use it: name walks, drives and listings, channels, and the
 * replacement of files. A replacement starts from a walked name, is written and finished under a
 * temporary name, and takes its real name at the commit. Outcomes are mostly checked on disk, past
 * the class under test. Failures come back in a HostStatus from the file system, but as raised
 * codes from the channels and replacements.
 */
#include "host/windows/windows_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "fakes/fake_environment.h"
#include "fakes/raised_code.h"
#include "files/dos_names.h"
#include "files/host_names.h"
#include "files/name_walk.h"
#include "files/replacement.h"
#include "host/windows/under_wine.h"
#include "host/windows/wide_text.h"
#include "textio/channels.h"

namespace powconv {
namespace {

namespace fs = std::filesystem;

// The opening bytes by which a leftover temporary file is known as the program's own; a file that
// starts otherwise is kept.
constexpr std::string_view kNewStart = " 60 \r\n";

// The folder is also drive T to the code under test, by way of the fake environment. Names,
// ContentsOf and AttributesOf look at the disk directly, while Open and Walk go through `files`.
class WindowsFileSystemTest : public ::testing::Test {
 protected:
  WindowsFileSystemTest() {
    ResetFailures();
    folder = fs::temp_directory_path() / ("powconv-win-" + std::to_string(::GetCurrentProcessId()) +
                                          "-" + std::to_string(++serial));
    fs::create_directories(folder);
    environment.Set("POWCONV_DRIVE_T", Wtf8FromWide(folder.wstring()));
  }
  ~WindowsFileSystemTest() override {
    // Windows' plain delete refuses a read-only file, and one test leaves such a file behind, so
    // the attributes are cleared first. Only the top level is covered; a test that makes a
    // read-only file in a subfolder would need more.
    for (const auto& entry : fs::directory_iterator(folder)) {
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  fs::path Path(const std::string& name) const { return folder / fs::path(*WideFromWtf8(name)); }

  // The stream is closed on return, so no handle of the test's own stands in the way when the file
  // is later renamed over or linked.
  void MakeFile(const std::string& name, const std::string& contents) const {
    std::ofstream(Path(name), std::ios::binary) << contents;
  }

  // A file that can't be opened reads as an empty string, so a comparison with expected contents
  // still fails as it should.
  std::string ContentsOf(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A missing name gives INVALID_FILE_ATTRIBUTES, which has every bit set. A check that some bit
  // is set therefore proves something only once the file is known to exist.
  DWORD AttributesOf(const std::string& name) const {
    return ::GetFileAttributesW(Path(name).c_str());
  }

  // Hidden files are included, which is how the tests see temporary files that are pending or left
  // behind.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(Wtf8FromWide(entry.path().filename().wstring()));
    }
    return names;
  }

  // A failure is recorded without ending the test, and the folder is returned as it came. Each
  // call opens the folder anew.
  SharedFolder Open() {
    HostStatus status;
    SharedFolder opened = OpenStartFolder(files, Wtf8FromWide(folder.wstring()), status);
    EXPECT_FALSE(status.failed()) << status.message;
    return opened;
  }

  // A leaf that doesn't exist is no failure, so this serves new files as well. The result holds
  // the open folder and, in `found`, the file's state at this moment, which a replacement later
  // takes as the file it expects.
  WalkedName Walk(const std::string& leaf) {
    HostStatus status;
    WalkedName walked = WalkName(files, WalkRoot{Open()}, {leaf}, ExactComponent, status);
    EXPECT_FALSE(status.failed()) << status.message;
    return walked;
  }

  // The test framework builds a new fixture for each test, so the count has to be static to give
  // each its own folder.
  static inline int serial = 0;
  fs::path folder;
  WindowsFileSystem files;
  FakeEnvironment environment;
};

TEST_F(WindowsFileSystemTest, NamesAreOpenedInTheirFolderAsThemselves) {
  MakeFile("data.pow", "x");
  const SharedFolder here = Open();
  struct Case {
    std::string name;
    FileKind kind;
    std::optional<unsigned> failure;
  };
  // A missing file is an ordinary answer, with no failure set. A name that can't be one component
  // of a folder is reported as missing too, but with a path failure beside it.
  const Case cases[] = {
      {"DATA.POW", FileKind::kRegular, std::nullopt},  // Windows' case rule
      {"missing.pow", FileKind::kMissing, std::nullopt},
      {"data.pow:stream", FileKind::kMissing, kPathNotFound},  // never a stream
      {"sub\\data.pow", FileKind::kMissing, kPathNotFound},    // never a path
      {"\xff", FileKind::kMissing, kPathNotFound},             // no WTF-8
  };
  for (const Case& c : cases) {
    // A status made anew for each name keeps one case's failure from showing up in the next.
    HostStatus status;
    EXPECT_EQ(files.InspectAt(here->handle(), c.name, LinkUse::kNoFollow, status).kind, c.kind)
        << c.name;
    EXPECT_EQ(status.system_failure, c.failure) << c.name;
  }
  HostStatus status;
  // Opening differs from inspecting: here a missing name is a failure, "file not found" for a file
  // and "path not found" for a folder.
  EXPECT_EQ(files.OpenAt(here->handle(), "missing.pow", OpenPurpose::kRead, LinkUse::kNoFollow,
                         status),
            FileHandle::kNoFile);
  EXPECT_EQ(status.system_failure, kFileNotFound);
  status = {};
  EXPECT_EQ(files.OpenFolderAt(here->handle(), "missing", status), FolderHandle::kNoFolder);
  EXPECT_EQ(status.system_failure, kPathNotFound);
  EXPECT_EQ(Names(), (std::set<std::string>{"data.pow"}));
}

// 0xD800 is the first half of a surrogate pair, here without its second half. WTF-8 writes it as
// the bytes ED A0 80, which strict UTF-8 forbids, so the name survives the way from listing to
// inspecting only if both ends use WTF-8.
TEST_F(WindowsFileSystemTest, UnpairedSurrogatesRoundTrip) {
  const std::wstring odd = std::wstring(L"odd") + wchar_t{0xD800} + L".pow";
  std::ofstream(folder / odd, std::ios::binary) << "x";
  // The skip needs both Wine and a missing file; on Windows a file that could not be made fails at
  // the count below.
  if (UnderWine() && !fs::exists(folder / odd)) {
    GTEST_SKIP() << "Wine keeps Windows names as UTF-8 Unix names, which hold no unpaired "
                    "surrogate";
  }
  const SharedFolder here = Open();
  HostStatus status;
  std::vector<DirectoryEntry> entries;
  files.ListFolderAt(here->handle(), entries, status);
  // This has to stop the test, since the lines below read the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(*WideFromWtf8(entries[0].name), odd);
  EXPECT_EQ(files.InspectAt(here->handle(), entries[0].name, LinkUse::kNoFollow, status).kind,
            FileKind::kRegular);
  EXPECT_FALSE(status.failed()) << status.message;
}

TEST_F(WindowsFileSystemTest, ParentOfAFolderAndOfTheRoot) {
  fs::create_directory(folder / "sub");
  HostStatus status;
  const SharedFolder here = Open();
  const FolderHandle sub = files.OpenFolderAt(here->handle(), "sub", status);
  // Folders are compared by identity and not by path, so it doesn't matter how either was reached.
  const FolderHandle up = files.OpenFolderAt(sub, "..", status);
  ASSERT_FALSE(status.failed()) << status.message;
  EXPECT_TRUE(SameFile(files.InspectFolder(up, status), files.InspectFolder(here->handle(), status)));
  files.CloseFolder(up);
  files.CloseFolder(sub);
  const FolderHandle root = files.OpenFolder("C:\\", status);
  // The root has no parent, and ".." there must give the root again rather than a failure.
  const FolderHandle above = files.OpenFolderAt(root, "..", status);
  EXPECT_TRUE(SameFile(files.InspectFolder(above, status), files.InspectFolder(root, status)));
  EXPECT_FALSE(status.failed()) << status.message;
  files.CloseFolder(above);
  files.CloseFolder(root);
}

TEST_F(WindowsFileSystemTest, HostPathsSplitAsWindowsReadsThem) {
  struct Case {
    std::string path;
    std::optional<std::string> start;
    std::vector<std::string> components;
  };
  // `start` is what the path hangs from, with slashes turned to backslashes but the drive letter's
  // case kept: "c:/data/old.pow" gives "c:\". "D:" gets no backslash, because such a path counts
  // from that drive's current folder. A path with no start at all has nullopt, and ".." stays a
  // component rather than being resolved.
  const Case cases[] = {
      {"C:\\data\\old.pow", "C:\\", {"data", "old.pow"}},
      {"c:/data/old.pow", "c:\\", {"data", "old.pow"}},
      {"D:old.pow", "D:", {"old.pow"}},
      {"\\data\\old.pow", "\\", {"data", "old.pow"}},
      {"\\\\server\\share\\old.pow", "\\\\server\\share\\", {"old.pow"}},
      {"\\\\?\\C:\\data", "\\\\?\\C:\\", {"data"}},
      {"\\\\?\\Volume{1}\\data", "\\\\?\\Volume{1}\\", {"data"}},
      {"..\\old.pow", std::nullopt, {"..", "old.pow"}},
      {"old.pow", std::nullopt, {"old.pow"}},
  };
  for (const Case& c : cases) {
    const HostPath split = files.SplitHostPath(c.path);
    EXPECT_EQ(split.start, c.start) << c.path;
    EXPECT_EQ(split.components, c.components) << c.path;
  }
}

TEST_F(WindowsFileSystemTest, DeviceNamesAreRefusedByName) {
  // The case of the letters and an extension make no difference, nor does a space before the dot,
  // as in "CON .POW". The last two are no devices: they are refused for the dot or space at their
  // end.
  for (const char* name : {"CON", "con.pow", "NUL", "Aux.txt", "PRN", "COM1", "com9.dat", "LPT1",
                           "lpt9.pow", "CON .POW", "name.", "name "}) {
    EXPECT_TRUE(IsNameWindowsRefuses(name)) << name;
  }
  // The near misses: a device name must match as a whole, and its number must be 1 to 9, so COM0
  // and LPT10 pass. "." and ".." pass although they end in a dot.
  for (const char* name : {"CONSOLE.POW", "COM0", "LPT10", "NULL.POW", "DATA.POW", ".", "..",
                           ".powconv-ABCDEFGH"}) {
    EXPECT_FALSE(IsNameWindowsRefuses(name)) << name;
  }
}

TEST_F(WindowsFileSystemTest, TheDialogueRefusesADeviceNameBeforeOpeningAnything) {
  ChannelTable channels(files, environment);
  // Each name is tried for writing and for reading. "T:AUX\DATA.POW" shows that a device name is
  // refused as a folder too, not just as the last component.
  for (const char* name : {"T:CON.POW", "T:NUL", "T:AUX\\DATA.POW", "T:CON.", "T:A.B."}) {
    EXPECT_EQ(RaisedCode([&] { channels.Open('O', 1, name); }), kCodeBadFileName) << name;
    EXPECT_EQ(RaisedCode([&] { channels.Open('I', 1, name); }), kCodeBadFileName) << name;
  }
  // An open for output that got as far as the disk would have left a file here.
  EXPECT_TRUE(Names().empty());
  // DOS reads "DATA." as DATA, a name Windows holds.
  channels.Open('O', 1, "T:DATA.");
  channels.CloseReporting(1);
  EXPECT_EQ(Names(), (std::set<std::string>{"DATA"}));
}

TEST_F(WindowsFileSystemTest, DrivesAreTheHostsOwn) {
  HostStatus status;
  const std::optional<HostDrive> c = files.Drive('C', status);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->root, "C:\\");
  EXPECT_TRUE(c->current.starts_with("C:\\")) << c->current;
  EXPECT_FALSE(status.failed());
  // Looks down from Z for a letter with no drive. Bit 0 of the mask is A, so Z is bit 25.
  DWORD missing = 'Z';
  while (missing > 'A' && (::GetLogicalDrives() & (DWORD{1} << (missing - 'A'))) != 0) --missing;
  EXPECT_FALSE(files.Drive(static_cast<char>(missing), status).has_value());
  const HostNames names(files, environment);
  // T is found through the environment variable the fixture set, unlike C, which the host itself
  // answered for above.
  EXPECT_EQ(names.DriveFolder('T', status), Wtf8FromWide(folder.wstring()));
  EXPECT_GT(files.FreeSpace("C:\\", status), 0u);
  EXPECT_FALSE(status.failed()) << status.message;
}

TEST_F(WindowsFileSystemTest, ListingShowsTheVolumesShortNames) {
  MakeFile("a long file name.pow", "x");
  MakeFile("SHORT.POW", "x");
  MakeFile("hidden.pow", "x");
  ::SetFileAttributesW(Path("hidden.pow").c_str(), FILE_ATTRIBUTE_HIDDEN);
  std::wstring short_name(MAX_PATH, L'\0');
  // On success the call returns the length without the closing null, so the resize cuts the buffer
  // to the path alone.
  short_name.resize(::GetShortPathNameW(Path("a long file name.pow").c_str(), short_name.data(),
                                        MAX_PATH));
  const std::string volume_short =
      Wtf8FromWide(fs::path(short_name).filename().wstring());
  const HostNames names(files, environment);
  HostStatus status;
  const std::vector<DirectoryEntry> found = names.Search("T:\\*.POW", status);
  ASSERT_FALSE(status.failed()) << status.message;
  std::set<std::string> shown;
  for (const DirectoryEntry& entry : found) shown.insert(entry.name);
  EXPECT_TRUE(shown.contains("SHORT.POW"));
  EXPECT_FALSE(shown.contains("HIDDEN.POW"));
  // Two names are left because the hidden file is not listed. Once SHORT.POW is erased below, the
  // remaining one must belong to the long name.
  ASSERT_EQ(shown.size(), 2u);
  // The long name's cell is the volume's own short name, which opens the file.
  shown.erase("SHORT.POW");
  EXPECT_EQ(*shown.begin(), TypedDosName(volume_short));
  ChannelTable channels(files, environment);
  // Zero means that nothing was raised.
  EXPECT_EQ(RaisedCode([&] { channels.Open('I', 1, "T:" + *shown.begin()); }), 0);
  channels.CloseAll();
  // The long name opens the file as well, typed in capitals, since Windows ignores case.
  EXPECT_EQ(RaisedCode([&] { channels.Open('I', 1, "T:A LONG FILE NAME.POW"); }), 0);
}

TEST_F(WindowsFileSystemTest, ANewFileIsHiddenUntilItTakesItsName) {
  Replacement replacement(files, Walk("new.pow"));
  WriteInOneCall(files, replacement.handle(), "NEW");
  // Finish completes the contents but gives no name yet, so until Commit the folder holds only the
  // temporary file.
  replacement.Finish({});
  const std::set<std::string> pending = Names();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(IsTempFileName(*pending.begin()));
  EXPECT_NE(AttributesOf(*pending.begin()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  replacement.Commit();
  EXPECT_EQ(Names(), (std::set<std::string>{"new.pow"}));
  EXPECT_EQ(AttributesOf("new.pow") & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(ContentsOf("new.pow"), "NEW");
}

TEST_F(WindowsFileSystemTest, ADiscardedFileLeavesNothing) {
  {
    // With no Commit before the end of this block, the destructor has to remove the temporary
    // file.
    Replacement replacement(files, Walk("new.pow"));
    WriteInOneCall(files, replacement.handle(), "NEW");
  }
  EXPECT_TRUE(Names().empty());
}

TEST_F(WindowsFileSystemTest, AReplacedFileKeepsItsAttributes) {
  MakeFile("data.pow", "OLD");
  ::SetFileAttributesW(Path("data.pow").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  // The walk must come before the replacement, because its snapshot is the only record of the old
  // times and group that the checks below compare with.
  const WalkedName target = Walk("data.pow");
  Replacement replacement(files, target, ExpectedFile{target.found, false});
  WriteInOneCall(files, replacement.handle(), "NEW");
  // The new file is given the old one's modification time, so the write of "NEW" must not show in
  // it.
  replacement.Finish({.times_of = target.found, .sync = true});
  replacement.Commit();
  EXPECT_EQ(ContentsOf("data.pow"), "NEW");
  EXPECT_EQ(AttributesOf("data.pow") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
  HostStatus status;
  const FileInfo after = files.InspectAt(Open()->handle(), "data.pow", LinkUse::kNoFollow, status);
  EXPECT_EQ(after.modified_ns, target.found.modified_ns);
  EXPECT_EQ(after.group, target.found.group);  // the same security descriptor
}

TEST_F(WindowsFileSystemTest, AReadOnlyFileIsRefused) {
  MakeFile("data.pow", "OLD");
  ::SetFileAttributesW(Path("data.pow").c_str(), FILE_ATTRIBUTE_READONLY);
  const WalkedName target = Walk("data.pow");
  // The refusal comes from the constructor, before anything is written. The single name counted
  // below shows that no temporary file stays behind.
  EXPECT_EQ(RaisedCode([&] { Replacement(files, target, ExpectedFile{target.found, false}); }),
            kCodeAccessDenied);
  EXPECT_EQ(ContentsOf("data.pow"), "OLD");
  EXPECT_EQ(Names().size(), 1u);
}

TEST_F(WindowsFileSystemTest, ABackupIsTheOldFileLinkedUnderItsName) {
  MakeFile("data.pow", "OLD");
  const WalkedName target = Walk("data.pow");
  // The last argument is added to the file's name to form the backup's: data.pow gives data.pow~.
  Replacement replacement(files, target, ExpectedFile{target.found, false}, "~");
  WriteInOneCall(files, replacement.handle(), "NEW");
  replacement.Finish({});
  replacement.Commit();
  EXPECT_EQ(Names(), (std::set<std::string>{"data.pow", "data.pow~"}));
  EXPECT_EQ(ContentsOf("data.pow"), "NEW");
  EXPECT_EQ(ContentsOf("data.pow~"), "OLD");
  HostStatus status;
  const FileInfo backup =
      files.InspectAt(Open()->handle(), "data.pow~", LinkUse::kNoFollow, status);
  // The same identity means that the old file itself lives on under the backup name, while
  // data.pow now names the new file.
  EXPECT_TRUE(SameFile(backup, target.found));  // a link, not a copy
}

TEST_F(WindowsFileSystemTest, AChangedFileIsNotReplaced) {
  MakeFile("data.pow", "OLD");
  const WalkedName target = Walk("data.pow");
  Replacement replacement(files, target, ExpectedFile{target.found, true});
  WriteInOneCall(files, replacement.handle(), "NEW");
  replacement.Finish({});
  {
    // The change falls after Finish and before Commit, so only the check within Commit can notice
    // it. The braces close the stream, which gets the "+" to the file before that check.
    std::ofstream(Path("data.pow"), std::ios::binary | std::ios::app) << "+";
  }
  EXPECT_EQ(RaisedCode([&] { replacement.Commit(); }), kCodeAccessDenied);
  // Called by hand because the destructor would remove the temporary file only after the names
  // below are compared.
  replacement.Discard();
  EXPECT_EQ(ContentsOf("data.pow"), "OLD+");
  EXPECT_EQ(Names(), (std::set<std::string>{"data.pow"}));
}

TEST_F(WindowsFileSystemTest, AFileHeldOpenIsReplacedInOneStep) {
  if (UnderWine()) {
    GTEST_SKIP() << "Wine 8 has no FileRenameInformationEx (POSIX semantics), and its classic "
                    "rename refuses to replace a file another handle holds open";
  }
  MakeFile("data.pow", "OLD");
  const WalkedName target = Walk("data.pow");
  HostStatus status;
  // This handle stays open through the commit. Being declared before the replacement, it is also
  // closed after it, so the handle passed in the expected file is valid as long as the replacement
  // lives.
  const UniqueFile reading(files, files.OpenAt(target.folder->handle(), "data.pow",
                                               OpenPurpose::kRead, LinkUse::kNoFollow, status));
  Replacement replacement(files, target,
                          ExpectedFile{target.found, true, reading.handle(), nullptr});
  WriteInOneCall(files, replacement.handle(), "NEW");
  replacement.Finish({});
  replacement.Commit();
  EXPECT_EQ(ContentsOf("data.pow"), "NEW");
}

TEST_F(WindowsFileSystemTest, LeftoversOfAKilledRunAreRemoved) {
  const SharedFolder here = Open();
  std::string ours, locked, foreign;
  HostStatus status;
  // Three files are set up: one with the known start that nobody holds, one with a different
  // start, and one that is still open and locked. Only the first may go, hence the count of 1.
  const FileHandle ours_file = files.CreateNamedTempAt(here->handle(), 0600, ours, status);
  files.Write(ours_file, std::string(kNewStart) + "rest", status);
  files.Close(ours_file, status);
  const FileHandle foreign_file = files.CreateNamedTempAt(here->handle(), 0600, foreign, status);
  files.Write(foreign_file, "someone's notes", status);
  files.Close(foreign_file, status);
  // The lock lasts as long as this object, so it must still be alive when the leftovers are
  // removed.
  const UniqueFile live(files, files.CreateNamedTempAt(here->handle(), 0600, locked, status));
  ASSERT_TRUE(files.TryLock(live.handle(), status));
  ASSERT_FALSE(status.failed()) << status.message;
  EXPECT_EQ(RemoveLeftoverTempFiles(files, here->handle(), kNewStart), 1u);
  EXPECT_EQ(Names(), (std::set<std::string>{locked, foreign}));
}

TEST_F(WindowsFileSystemTest, ALockIsHeldAgainstEveryOtherHandle) {
  MakeFile("data.pow", "x");
  const SharedFolder here = Open();
  HostStatus status;
  const UniqueFile first(files, files.OpenAt(here->handle(), "data.pow", OpenPurpose::kRead,
                                             LinkUse::kNoFollow, status));
  // Both handles belong to this one process, so the test shows that a lock is held by the handle
  // and not by the process.
  const UniqueFile second(files, files.OpenAt(here->handle(), "data.pow", OpenPurpose::kRead,
                                              LinkUse::kNoFollow, status));
  EXPECT_TRUE(files.TryLock(first.handle(), status));
  // Finding the file locked is an answer and not an error, so the status must stay without a
  // failure.
  EXPECT_FALSE(files.TryLock(second.handle(), status));
  EXPECT_FALSE(status.failed()) << status.message;
}

TEST_F(WindowsFileSystemTest, TheChangeTimeMovesWithEveryWrite) {
  MakeFile("data.pow", "x");
  const SharedFolder here = Open();
  HostStatus status;
  const FileInfo before = files.InspectAt(here->handle(), "data.pow", LinkUse::kNoFollow, status);
  const UniqueFile file(files, files.OpenAt(here->handle(), "data.pow", OpenPurpose::kWrite,
                                            LinkUse::kNoFollow, status));
  // Sets the modification time back by 1,000,000,000 ns, one second, and leaves the access time
  // alone. The change time must move all the same: it is what gives away a file whose modification
  // time was set by hand.
  files.SetFileTimes(file.handle(), before.accessed_ns, before.modified_ns - 1'000'000'000,
                     status);
  const FileInfo after = files.InspectOpen(file.handle(), status);
  ASSERT_FALSE(status.failed()) << status.message;
  EXPECT_TRUE(SameFile(before, after));
  EXPECT_NE(after.modified_ns, before.modified_ns);
  EXPECT_NE(after.changed_ns, before.changed_ns);
}

// A junction (a mount point), which any user may make, to the folder "target".
bool MakeJunction(const fs::path& link, const fs::path& target) {
  // A junction is an empty folder that carries a reparse point, so the folder has to exist first.
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Without the backup flag CreateFileW opens no folder, and without the reparse flag it would
  // follow a link instead of opening it.
  HANDLE handle = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target.wstring();
  std::vector<std::byte> buffer(8 + 8 + (substitute.size() + 2) * sizeof(wchar_t) + 4);
  // Writes one 16-bit field at a byte offset. The buffer starts out zeroed, so the reserved field
  // and the closing nulls need no writing.
  auto put16 = [&](std::size_t at, std::size_t value) {
    const auto word = static_cast<std::uint16_t>(value);
    std::memcpy(buffer.data() + at, &word, 2);
  };
  const ULONG tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  const std::size_t path_bytes = substitute.size() * sizeof(wchar_t);
  put16(4, buffer.size() - 8);
  // Four fields follow: offset and length in bytes of the real target, then of the name meant for
  // display. The display name is empty and sits just past the target's null: a target of 20
  // characters takes 40 bytes, which puts it at offset 42.
  put16(8, 0);
  put16(10, path_bytes);
  put16(12, path_bytes + sizeof(wchar_t));
  put16(14, 0);
  std::memcpy(buffer.data() + 16, substitute.data(), path_bytes);
  DWORD ignored = 0;
  const bool made = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &ignored,
                                      nullptr) != 0;
  ::CloseHandle(handle);
  return made;
}

TEST_F(WindowsFileSystemTest, TheWalkFollowsAJunctionItself) {
  fs::create_directory(folder / "target");
  MakeFile("target\\data.pow", "OLD");
  if (!MakeJunction(folder / "link", folder / "target")) {
    // Wine 8 sets no reparse point (ERROR_NOT_SUPPORTED), and its CreateSymbolicLinkW makes none.
    GTEST_SKIP() << "no junction could be made here (error " << ::GetLastError()
                 << "): Wine 8 has no reparse points";
  }
  HostStatus status;
  const SharedFolder here = Open();
  EXPECT_EQ(files.InspectAt(here->handle(), "link", LinkUse::kNoFollow, status).kind,
            FileKind::kSymlink);
  EXPECT_EQ(files.ReadLinkAt(here->handle(), "link", status),
            Wtf8FromWide((folder / "target").wstring()));
  // Opened as itself, a link is never entered.
  EXPECT_EQ(files.OpenFolderAt(here->handle(), "link", status), FolderHandle::kNoFolder);
  EXPECT_EQ(status.system_failure, kPathNotFound);
  // The refusal just checked is still in the status and would make the walk below look failed.
  status = {};
  // The walk reads the link and goes on in its target, so the file is found although the folder
  // call above would not enter the link.
  const WalkedName walked = WalkName(files, WalkRoot{here}, {"link", "data.pow"}, ExactComponent,
                                     status);
  ASSERT_FALSE(status.failed()) << status.message;
  EXPECT_EQ(walked.found.kind, FileKind::kRegular);
  EXPECT_EQ(walked.leaf, "data.pow");
}

TEST_F(WindowsFileSystemTest, ALinkIsTrustedOnlyFromTrustedOwners) {
  const CallerIdentity caller = files.Caller();
  HostStatus status;
  const FileInfo here = files.InspectFolder(Open()->handle(), status);
  // The link exists only in memory; the rule looks at the values it is given, so no junction is
  // needed and this runs under Wine too.
  FileInfo link;
  link.kind = FileKind::kSymlink;
  // A link is accepted from the caller, from the owner of the folder it lies in, and from two
  // fixed ids that count as trusted whoever runs the test.
  for (const std::uint32_t owner : {caller.user, here.owner, std::uint32_t{544},
                                    std::uint32_t{18}}) {
    link.owner = owner;
    EXPECT_FALSE(IsPlantedByAnother(here, link, caller)) << owner;
  }
  link.owner = 7;  // no one the caller trusts
  EXPECT_TRUE(IsPlantedByAnother(here, link, caller));
}

}  // namespace
}  // namespace powconv
