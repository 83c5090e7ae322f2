/*
 * Holds any FileSystem to one set of expectations, so that the fake and a host can be used in
 * place of each other. For each test, SetUp gets a subject from the parameter's factory and opens
 * its folder; the test lays out entries through the subject, acts on them through FileSystem calls
 * relative to that folder, and TearDown closes the folders. Calls report through a HostStatus,
 * which Outcome turns into short text to compare with a table. Where a subject says it lacks
 * something, a test is skipped or leaves out the steps that need it.
 */
#include "files/file_system_contract.h"

#include <algorithm>
#include <vector>

namespace powconv {
namespace {

// "ok", the failure number, or "device N".
std::string Outcome(const HostStatus& status) {
  // Looked at first, so a status that carries both kinds of failure reads as a device failure.
  if (status.device_failure) return "device " + std::to_string(*status.device_failure);
  if (status.system_failure) return std::to_string(*status.system_failure);
  return "ok";
}

// One call on a fresh status, and how it ended.
struct Call {
  const char* what;
  std::function<void(HostStatus&)> call;
  std::string outcome;
};

// Rows run in the order written and act on the same folder, so a row may depend on what earlier
// ones did or left alone. A mismatch is reported under the row's `what` and the rest still run.
void ExpectOutcomes(const std::vector<Call>& calls) {
  for (const Call& row : calls) {
    HostStatus status;
    row.call(status);
    EXPECT_EQ(Outcome(status), row.outcome) << row.what << ": " << status.message;
  }
}

// A call that opens `name` in `folder` and closes what it opened.
std::function<void(HostStatus&)> Opening(FileSystem& fs, FolderHandle folder, std::string name,
                                         OpenPurpose purpose, LinkUse links = LinkUse::kNoFollow) {
  // The lambda runs later, from the table, so it owns a copy of the name; `fs` is only referred to
  // and must outlive it. The file is closed on the same status, so a failing close shows up in the
  // row as well.
  return [&fs, folder, name = std::move(name), purpose, links](HostStatus& status) {
    const FileHandle file = fs.OpenAt(folder, name, purpose, links, status);
    if (file != FileHandle::kNoFile) fs.Close(file, status);
  };
}

// In steps of 100 ns, the finest a Windows file time holds.
constexpr std::int64_t kAccessed = 1'111'111'111'222'333'400;
// Differs from the access time, so a file system that swapped the two would be caught.
constexpr std::int64_t kModified = 1'234'567'890'123'456'700;

}  // namespace

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test's body; in
// a helper or lambda it would leave only that. An empty answer from Lacks means the need is met.
#define SKIP_WITHOUT(need)                                               \
  if (const std::string lacks = subject_->Lacks(need); !lacks.empty()) { \
    GTEST_SKIP() << lacks;                                               \
  }

void FileSystemContract::SetUp() {
  // GetParam() yields the factory and the second pair of parentheses calls it, so no test sees
  // entries another one made through its subject.
  subject_ = GetParam()();
  HostStatus status;
  folder_ = files().OpenFolder(subject_->Folder(), status);
  // A fatal failure here keeps the test's body from running; TearDown still runs.
  ASSERT_EQ(Outcome(status), "ok") << status.message;
}

// Runs even when SetUp could not open the folder, hence the check for kNoFolder. `opened_` needs
// none, since OpenSub stores only real handles.
void FileSystemContract::TearDown() {
  for (const FolderHandle opened : opened_) files().CloseFolder(opened);
  if (folder_ != FolderHandle::kNoFolder) files().CloseFolder(folder_);
}

// Opens a folder that stays open until TearDown; the test must not close it itself. Folders opened
// with OpenFolderAt directly are the test's to close.
FolderHandle FileSystemContract::OpenSub(const std::string& name) {
  HostStatus status;
  const FolderHandle sub = files().OpenFolderAt(folder_, name, status);
  EXPECT_EQ(Outcome(status), "ok") << name << ": " << status.message;
  if (sub != FolderHandle::kNoFolder) opened_.push_back(sub);
  return sub;
}

// For opens that have to succeed; expected failures go through Opening instead. The caller closes
// the file, and gets the handle even when the expectation failed.
FileHandle FileSystemContract::Open(FolderHandle in, const std::string& name, OpenPurpose purpose,
                                    LinkUse links) {
  HostStatus status;
  const FileHandle file = files().OpenAt(in, name, purpose, links, status);
  EXPECT_EQ(Outcome(status), "ok") << name << ": " << status.message;
  return file;
}

void FileSystemContract::Close(FileHandle file) {
  HostStatus status;
  files().Close(file, status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
}

// Reads once, at most 4096 bytes, which is enough because a read stops short only at the end and
// the tests' files are tiny. The open does not follow links, so success also shows that the name
// is no symbolic link.
std::string FileSystemContract::ContentsOf(const std::string& name) {
  const FileHandle file = Open(folder_, name, OpenPurpose::kRead, LinkUse::kNoFollow);
  std::string contents(4096, '\0');
  HostStatus status;
  contents.resize(files().Read(file, contents.data(), contents.size(), status));
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  Close(file);
  return contents;
}

std::vector<std::string> FileSystemContract::Listing(FolderHandle in) {
  std::vector<DirectoryEntry> entries;
  HostStatus status;
  files().ListFolderAt(in, entries, status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) {
    names.push_back(entry.name + (entry.is_directory ? "/" : ""));
  }
  // A file system may list in any order. Sorting is by bytes with the "/" already added, so the
  // expected lists in the tests have to be written in that order.
  std::ranges::sort(names);
  return names;
}

// A missing name passes here: it comes back as kMissing with an "ok" status.
FileInfo FileSystemContract::InfoAt(FolderHandle in, const std::string& name, LinkUse links) {
  HostStatus status;
  const FileInfo info = files().InspectAt(in, name, links, status);
  EXPECT_EQ(Outcome(status), "ok") << name << ": " << status.message;
  return info;
}

// Asks by handle, so it still answers after the file was renamed or lost its last name.
FileInfo FileSystemContract::InfoOf(FileHandle file) {
  HostStatus status;
  const FileInfo info = files().InspectOpen(file, status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  return info;
}

// A missing name is a failure of its own for each call, and not one for InspectAt; a name longer
// than a host's names is a path that cannot exist.
TEST_P(FileSystemContract, AMissingName) {
  FileSystem& fs = files();
  const FolderHandle here = folder_;
  const std::string path = subject_->Folder() + "/none";
  EXPECT_EQ(InfoAt(here, "none", LinkUse::kNoFollow).kind, FileKind::kMissing);
  EXPECT_EQ(InfoAt(here, "none", LinkUse::kFollow).kind, FileKind::kMissing);
  // The two sides of the limit: 255 bytes is a possible name that happens to be missing, 256 fails
  // with 3.
  const std::string longest(255, 'n');
  const std::string too_long(256, 'n');
  EXPECT_EQ(InfoAt(here, longest, LinkUse::kNoFollow).kind, FileKind::kMissing);
  const auto open = [&](const std::string& name, OpenPurpose purpose) {
    return Opening(fs, here, name, purpose);
  };
  // Closes the file if the open succeeds against expectation, so that a failing row leaves no
  // handle open.
  const auto open_device = [&](const std::string& device, DeviceAccess access) {
    return [&fs, device, access](HostStatus& s) {
      const FileHandle file = fs.OpenDevice(device, access, s);
      if (file != FileHandle::kNoFile) fs.Close(file, s);
    };
  };
  // Mostly 2 says that the last name is missing and 3 that the way to it is, but OpenFolderAt
  // gives 3 for the name itself, where OpenFolder gives 2. The missing device path is opened with
  // kReadWrite, because kWrite would create the file.
  ExpectOutcomes({
      {"OpenAt for reading", open("none", OpenPurpose::kRead), "2"},
      {"OpenAt for writing", open("none", OpenPurpose::kWrite), "2"},
      {"OpenAt probing", open("none", OpenPurpose::kProbe), "2"},
      {"OpenFolderAt", [&](HostStatus& s) { fs.OpenFolderAt(here, "none", s); }, "3"},
      {"ReadLinkAt", [&](HostStatus& s) { fs.ReadLinkAt(here, "none", s); }, "2"},
      {"RemoveAt", [&](HostStatus& s) { fs.RemoveAt(here, "none", s); }, "2"},
      {"RenameAt", [&](HostStatus& s) { fs.RenameAt(here, "none", "other", s); }, "2"},
      {"CheckWritable", [&](HostStatus& s) { fs.CheckWritable(here, "none", s); }, "2"},
      {"OpenFolder", [&](HostStatus& s) { fs.OpenFolder(path, s); }, "2"},
      {"OpenFolder on the way", [&](HostStatus& s) { fs.OpenFolder(path + "/deeper", s); }, "3"},
      {"FreeSpace", [&](HostStatus& s) { fs.FreeSpace(path, s); }, "2"},
      {"OpenDevice", open_device(path, DeviceAccess::kReadWrite), "2"},
      {"OpenDevice on the way", open_device(path + "/x", DeviceAccess::kWrite), "3"},
      {"InspectAt too long",
       [&](HostStatus& s) { fs.InspectAt(here, too_long, LinkUse::kNoFollow, s); }, "3"},
      {"OpenAt too long", open(too_long, OpenPurpose::kRead), "3"},
      {"OpenFolderAt too long", [&](HostStatus& s) { fs.OpenFolderAt(here, too_long, s); }, "3"},
      {"RemoveAt too long", [&](HostStatus& s) { fs.RemoveAt(here, too_long, s); }, "3"},
      {"CheckWritable too long", [&](HostStatus& s) { fs.CheckWritable(here, too_long, s); }, "3"},
  });
  // None of the failed calls may leave anything behind; opening for writing, above all, does not
  // create.
  EXPECT_EQ(Listing(here), std::vector<std::string>{});
}

// Names that are not what the call wants: a folder for a file, a file for a folder.
TEST_P(FileSystemContract, AFolderIsNoFileAndAFileNoFolder) {
  FileSystem& fs = files();
  const FolderHandle here = folder_;
  subject_->MakeFolder("sub");
  subject_->MakeFile("file", "abc");
  const std::string sub_path = subject_->Folder() + "/sub";
  // A folder where a file is wanted gives 5, a file where a folder is wanted gives 3. The rows
  // share "sub" and "file", and the checks below make sure that both came through the refused
  // removal and rename.
  ExpectOutcomes({
      {"OpenAt a folder for writing", Opening(fs, here, "sub", OpenPurpose::kWrite), "5"},
      {"OpenDevice a folder",
       [&](HostStatus& s) { fs.OpenDevice(sub_path, DeviceAccess::kWrite, s); }, "5"},
      {"OpenFolderAt a file", [&](HostStatus& s) { fs.OpenFolderAt(here, "file", s); }, "3"},
      {"OpenFolder a file", [&](HostStatus& s) { fs.OpenFolder(subject_->Folder() + "/file", s); },
       "3"},
      {"RemoveAt a folder", [&](HostStatus& s) { fs.RemoveAt(here, "sub", s); }, "5"},
      {"RenameAt over a folder", [&](HostStatus& s) { fs.RenameAt(here, "file", "sub", s); }, "5"},
  });
  EXPECT_EQ(InfoAt(here, "sub", LinkUse::kNoFollow).kind, FileKind::kDirectory);
  EXPECT_EQ(ContentsOf("file"), "abc");
}

// A link is itself unless the call follows it; a link at the end of a rename is replaced.
TEST_P(FileSystemContract, ALinkNotFollowed) {
  // Comes before any entry is made, since the set-up itself needs links.
  SKIP_WITHOUT(ContractNeed::kLinks);
  FileSystem& fs = files();
  const FolderHandle here = folder_;
  subject_->MakeFile("file", "abc");
  subject_->MakeFolder("sub");
  subject_->MakeSymlink("link", "file");
  subject_->MakeSymlink("sublink", "sub");
  subject_->MakeSymlink("dangling", "nowhere");
  subject_->MakeSymlink("loop", "loop");
  const FileInfo link = InfoAt(here, "link", LinkUse::kNoFollow);
  EXPECT_EQ(link.kind, FileKind::kSymlink);
  EXPECT_EQ(link.size, 4u);  // the target text's length
  EXPECT_EQ(InfoAt(here, "link", LinkUse::kFollow).kind, FileKind::kRegular);
  EXPECT_EQ(InfoAt(here, "sublink", LinkUse::kFollow).kind, FileKind::kDirectory);
  EXPECT_EQ(InfoAt(here, "dangling", LinkUse::kNoFollow).kind, FileKind::kSymlink);
  EXPECT_EQ(InfoAt(here, "dangling", LinkUse::kFollow).kind, FileKind::kMissing);
  HostStatus status;
  // The text comes back as it was stored, whether or not it leads anywhere.
  EXPECT_EQ(fs.ReadLinkAt(here, "link", status), "file");
  EXPECT_EQ(fs.ReadLinkAt(here, "dangling", status), "nowhere");
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  const auto open = [&](const std::string& name, OpenPurpose purpose, LinkUse links) {
    return Opening(fs, here, name, purpose, links);
  };
  // With kNoFollow a link gives 3 even though its target could be opened. When followed, a
  // dangling link gives 2 like any missing file, while a loop gives 3 because it never ends at a
  // name. OpenFolderAt takes no LinkUse and refuses a link to a folder.
  ExpectOutcomes({
      {"InspectAt a loop", [&](HostStatus& s) { fs.InspectAt(here, "loop", LinkUse::kFollow, s); },
       "3"},
      {"ReadLinkAt a file", [&](HostStatus& s) { fs.ReadLinkAt(here, "file", s); }, "31"},
      {"OpenAt a link", open("link", OpenPurpose::kRead, LinkUse::kNoFollow), "3"},
      {"OpenAt a link for writing", open("link", OpenPurpose::kWrite, LinkUse::kNoFollow), "3"},
      {"OpenAt a link followed", open("link", OpenPurpose::kRead, LinkUse::kFollow), "ok"},
      {"OpenAt a dangling link", open("dangling", OpenPurpose::kRead, LinkUse::kFollow), "2"},
      {"OpenAt a loop", open("loop", OpenPurpose::kRead, LinkUse::kFollow), "3"},
      {"OpenFolderAt a link", [&](HostStatus& s) { fs.OpenFolderAt(here, "sublink", s); }, "3"},
  });
  const FileHandle followed = Open(here, "link", OpenPurpose::kRead, LinkUse::kFollow);
  // Compares identity and not contents, which shows that the open went through the link to "file"
  // itself.
  EXPECT_TRUE(SameFile(InfoOf(followed), InfoAt(here, "file", LinkUse::kNoFollow)));
  Close(followed);
  // Renaming over a link and removing one leave what it leads to alone.
  subject_->MakeFile("new", "NEW");
  // The rename must replace the link and not write through it: afterwards "link" is a regular file
  // with "NEW", and "file" still holds "abc".
  fs.RenameAt(here, "new", "link", status);
  fs.RemoveAt(here, "sublink", status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  EXPECT_EQ(InfoAt(here, "link", LinkUse::kNoFollow).kind, FileKind::kRegular);
  EXPECT_EQ(ContentsOf("link"), "NEW");
  EXPECT_EQ(ContentsOf("file"), "abc");
  EXPECT_EQ(InfoAt(here, "sub", LinkUse::kNoFollow).kind, FileKind::kDirectory);
}

// Every name but "." and "..", hidden ones too; a link to a folder is listed as a folder.
TEST_P(FileSystemContract, AFoldersListing) {
  const FolderHandle here = folder_;
  subject_->MakeFile("a", "");
  subject_->MakeFile(".hidden", "");
  subject_->MakeFolder("sub");
  subject_->MakeFolder("sub/empty");
  subject_->MakeFile("sub/inner", "");
  std::vector<std::string> expected = {".hidden", "a", "sub/"};
  if (subject_->Lacks(ContractNeed::kLinks).empty()) {
    subject_->MakeSymlink("to-sub", "sub");
    subject_->MakeSymlink("to-a", "a");
    subject_->MakeSymlink("dangling", "nowhere");
    // The dangling link has no "/", as there is no folder behind it, and its failed lookup must
    // not drop it from the list or fail the listing.
    expected = {".hidden", "a", "dangling", "sub/", "to-a", "to-sub/"};
  }
  EXPECT_EQ(Listing(here), expected);
  const FolderHandle sub = OpenSub("sub");
  EXPECT_EQ(Listing(sub), (std::vector<std::string>{"empty/", "inner"}));
  HostStatus status;
  // Opened from `sub` rather than the test's folder, which OpenSub cannot do, so it is closed by
  // hand.
  const FolderHandle empty = files().OpenFolderAt(sub, "empty", status);
  EXPECT_EQ(Listing(empty), std::vector<std::string>{});
  files().CloseFolder(empty);
  // ".." is the parent, "." the folder itself; a folder's mode includes its sticky bit.
  const FolderHandle parent = files().OpenFolderAt(sub, "..", status);
  const FileInfo folder = files().InspectFolder(here, status);
  EXPECT_EQ(folder.kind, FileKind::kDirectory);
  // Reached by two ways, the folder must have one identity; code that compares folders relies on
  // that.
  EXPECT_TRUE(SameFile(files().InspectFolder(parent, status), folder));
  EXPECT_TRUE(SameFile(InfoAt(here, ".", LinkUse::kNoFollow), folder));
  files().CloseFolder(parent);
  subject_->SetModeOfEntry("sub", 01777);
  // `sub` was opened before the mode changed, so the answer has to come from the folder as it is
  // now and not from the time of opening.
  EXPECT_EQ(files().InspectFolder(sub, status).mode, 01777u);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
}

// Another open file of the same file cannot take a lock one holds, until that one is closed.
TEST_P(FileSystemContract, ALockHeldByAnotherDescriptor) {
  subject_->MakeFile("f", "x");
  const FileHandle first = Open(folder_, "f", OpenPurpose::kRead, LinkUse::kNoFollow);
  const FileHandle second = Open(folder_, "f", OpenPurpose::kRead, LinkUse::kNoFollow);
  const FileHandle writer = Open(folder_, "f", OpenPurpose::kWrite, LinkUse::kNoFollow);
  HostStatus status;
  // The lock belongs to the open file, not to the process: three handles in one process get in
  // each other's way. A handle opened only for reading can take it too.
  EXPECT_TRUE(files().TryLock(first, status));
  EXPECT_TRUE(files().TryLock(first, status));  // its own lock again
  EXPECT_FALSE(files().TryLock(second, status));
  EXPECT_FALSE(files().TryLock(writer, status));
  EXPECT_EQ(Outcome(status), "ok") << status.message;  // held is no failure
  // Closing is what frees the lock here. It then passes to `second`, and `writer` is refused again
  // until that one is closed as well.
  Close(first);
  EXPECT_TRUE(files().TryLock(second, status));
  EXPECT_FALSE(files().TryLock(writer, status));
  Close(second);
  EXPECT_TRUE(files().TryLock(writer, status));
  Close(writer);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
}

// The new file has no name until it is whole; then a temporary name, renamed over the old one.
// The old file's second name, for a backup, has a pattern of its own.
TEST_P(FileSystemContract, TheUnnamedFileLinkedAndRenamed) {
  FileSystem& fs = files();
  subject_->MakeFile("DATA.POW", "OLD");
  HostStatus status;
  const FileHandle file = fs.CreateUnnamedAt(folder_, 0666, status);
  // Only this one failure excuses the subject; any other is caught by the assertion below.
  if (status.system_failure == kFunctionNotSupported) {
    GTEST_SKIP() << "the file system has no unnamed files: " << status.message;
  }
  ASSERT_EQ(Outcome(status), "ok") << status.message;
  const FileInfo unnamed = InfoOf(file);
  EXPECT_EQ(unnamed.kind, FileKind::kRegular);
  // Having no name means a link count of zero, which the later steps raise to one and, for the
  // backup name, two.
  EXPECT_EQ(unnamed.links, 0u);
  // The umask applies as for any new file: 0666 with a umask of 022 gives 0644.
  EXPECT_EQ(unnamed.mode, 0666u & ~subject_->Umask());
  EXPECT_EQ(unnamed.owner, fs.Caller().user);
  EXPECT_EQ(fs.Write(file, "NEW", status), 3u);
  EXPECT_TRUE(fs.TryLock(file, status));
  // The file has been written and locked by now, yet the folder still shows only the old one.
  EXPECT_EQ(Listing(folder_), std::vector<std::string>{"DATA.POW"});
  std::string name;
  // The call picks the name, starting from the prefix, and hands it back in `name`.
  fs.LinkUnnamedAt(file, folder_, kTempFilePrefix, name, status);
  EXPECT_TRUE(IsTempFileName(name)) << name;
  // Listing sorts, so this order holds only while names made from kTempFilePrefix sort before
  // "DATA.POW".
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{name, "DATA.POW"}));
  EXPECT_EQ(InfoOf(file).links, 1u);
  EXPECT_TRUE(SameFile(InfoOf(file), InfoAt(folder_, name, LinkUse::kNoFollow)));
  // The handle stays open across the rename and must still mean the same file, now found under the
  // final name. The old contents lose their name in the same step, so the folder never needs to be
  // without a DATA.POW.
  fs.RenameAt(folder_, name, "DATA.POW", status);
  fs.SyncFile(file, status);
  fs.SyncFolder(folder_, status);
  fs.SyncFileSystem(folder_, status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  EXPECT_EQ(Listing(folder_), std::vector<std::string>{"DATA.POW"});
  EXPECT_TRUE(SameFile(InfoOf(file), InfoAt(folder_, "DATA.POW", LinkUse::kNoFollow)));
  Close(file);
  EXPECT_EQ(ContentsOf("DATA.POW"), "NEW");
  const FileHandle old = Open(folder_, "DATA.POW", OpenPurpose::kRead, LinkUse::kNoFollow);
  std::string backup;
  // The same call also gives a second name to an ordinary file opened for reading. The name it
  // already has stays, hence two links.
  fs.LinkUnnamedAt(old, folder_, kBackupTempPrefix, backup, status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  EXPECT_TRUE(IsBackupTempFileName(backup)) << backup;
  EXPECT_EQ(InfoOf(old).links, 2u);
  Close(old);
  EXPECT_EQ(ContentsOf(backup), "NEW");
}

// A rename between two names of one file does nothing; a file whose last name is gone, and an
// unnamed file once linked, never get a name again.
TEST_P(FileSystemContract, NamesOfOneFile) {
  FileSystem& fs = files();
  subject_->MakeFile("a", "A");
  subject_->MakeHardLink("a", "b");
  EXPECT_EQ(InfoAt(folder_, "a", LinkUse::kNoFollow).links, 2u);
  HostStatus status;
  // Both names lead to one file, so the rename succeeds and removes neither; code that expects "a"
  // to be gone afterwards would be wrong.
  fs.RenameAt(folder_, "a", "b", status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"a", "b"}));
  const FileHandle file = Open(folder_, "a", OpenPurpose::kRead, LinkUse::kNoFollow);
  // The handle keeps the file alive while both names go, which sets up the attempt to link it
  // again.
  fs.RemoveAt(folder_, "a", status);
  fs.RemoveAt(folder_, "b", status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  std::string name;
  // Takes the handle by value, as two different files are tried, and shares `name` by reference.
  const auto link_again = [&](FileHandle handle) {
    return [&fs, this, handle, &name](HostStatus& s) {
      fs.LinkUnnamedAt(handle, folder_, kBackupTempPrefix, name, s);
    };
  };
  if (subject_->Lacks(ContractNeed::kPosixNames).empty()) {
    ExpectOutcomes({{"LinkUnnamedAt a removed file", link_again(file), "2"}});
  }
  // Closed before the possible skip below, which would otherwise return with the file open.
  Close(file);
  const FileHandle unnamed = fs.CreateUnnamedAt(folder_, 0600, status);
  if (status.system_failure == kFunctionNotSupported) {
    // The checks on hard links above have run by then; only the part on unnamed files is left out.
    GTEST_SKIP() << "the file system has no unnamed files: " << status.message;
  }
  // One link is allowed. Once that name has been removed the count is back at zero, but this is no
  // longer a file that may be given a name: the next attempt gives 2.
  fs.LinkUnnamedAt(unnamed, folder_, kTempFilePrefix, name, status);
  fs.RemoveAt(folder_, name, status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  ExpectOutcomes({{"LinkUnnamedAt an unnamed file once linked", link_again(unnamed), "2"}});
  Close(unnamed);
  EXPECT_EQ(Listing(folder_), std::vector<std::string>{});
}

// Where unnamed files are not to be had: each temporary name fresh, the file made exclusively.
TEST_P(FileSystemContract, NamedTemporaryFiles) {
  FileSystem& fs = files();
  HostStatus status;
  std::string first_name;
  std::string second_name;
  // Both files are open at once and made in the same folder, so the second name has to differ from
  // the first.
  const FileHandle first = fs.CreateNamedTempAt(folder_, 0666, first_name, status);
  const FileHandle second = fs.CreateNamedTempAt(folder_, 0600, second_name, status);
  ASSERT_EQ(Outcome(status), "ok") << status.message;
  EXPECT_TRUE(IsTempFileName(first_name)) << first_name;
  EXPECT_TRUE(IsTempFileName(second_name)) << second_name;
  EXPECT_NE(first_name, second_name);
  if (subject_->Lacks(ContractNeed::kPermissionBits).empty()) {
    // With a umask of 022 the first mode drops to 0644, while 0600 has no bits for the umask to
    // take.
    EXPECT_EQ(InfoOf(first).mode, 0666u & ~subject_->Umask());
    EXPECT_EQ(InfoOf(second).mode, 0600u);
  }
  EXPECT_EQ(InfoOf(first).links, 1u);
  EXPECT_EQ(fs.Write(first, "AB", status), 2u);
  Close(first);
  Close(second);
  EXPECT_EQ(ContentsOf(first_name), "AB");
  auto expected = std::vector<std::string>{first_name, second_name};
  // Which of the two names sorts first is not known, so the expected list is sorted just like
  // Listing's.
  std::ranges::sort(expected);
  EXPECT_EQ(Listing(folder_), expected);
  fs.RemoveAt(folder_, first_name, status);
  fs.RemoveAt(folder_, second_name, status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  EXPECT_EQ(Listing(folder_), std::vector<std::string>{});
}

// Writing for kWrite never truncates; a read stops short only at the end; a handle does only
// what it was opened for; a device path is written at its end.
TEST_P(FileSystemContract, ReadsWritesAndSeeks) {
  FileSystem& fs = files();
  subject_->MakeFile("f", "HELLO");
  HostStatus status;
  const FileHandle out = Open(folder_, "f", OpenPurpose::kWrite, LinkUse::kNoFollow);
  // "AB" over the start of "HELLO" gives "ABLLO", still five bytes. Seek returns the new position,
  // 5 at the end, and "!" written there makes six.
  EXPECT_EQ(fs.Write(out, "AB", status), 2u);
  EXPECT_EQ(fs.Seek(out, SeekOrigin::kEnd, status), 5u);
  EXPECT_EQ(fs.Write(out, "!", status), 1u);
  EXPECT_EQ(fs.Seek(out, SeekOrigin::kStart, status), 0u);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  char buffer[64] = {};
  const FileHandle in = Open(folder_, "f", OpenPurpose::kRead, LinkUse::kNoFollow);
  EXPECT_EQ(fs.Read(in, buffer, sizeof buffer, status), 6u);
  EXPECT_EQ(std::string(buffer, 6), "ABLLO!");
  // At the end a read returns zero with an "ok" status, so a caller tells the end by the count.
  EXPECT_EQ(fs.Read(in, buffer, sizeof buffer, status), 0u);
  EXPECT_EQ(fs.Seek(in, SeekOrigin::kEnd, status), 6u);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  // The direction given at opening is kept for the life of the handle, and using the other one
  // gives 6, the same as a handle that is closed.
  ExpectOutcomes({
      {"Read a file opened for writing",
       [&](HostStatus& s) { fs.Read(out, buffer, sizeof buffer, s); }, "6"},
      {"Write a file opened for reading", [&](HostStatus& s) { fs.Write(in, "x", s); }, "6"},
  });
  Close(out);
  Close(in);
  ExpectOutcomes({{"Close a closed handle", [&](HostStatus& s) { fs.Close(in, s); }, "6"}});
  // A device path that names no file yet becomes one, written at its end every time.
  const std::string log = subject_->Folder() + "/log";
  // The first round creates the file with "AB". The second opens it anew, and its "C" has to land
  // after those two bytes and not over them.
  for (const char* bytes : {"AB", "C"}) {
    const FileHandle device = fs.OpenDevice(log, DeviceAccess::kWrite, status);
    EXPECT_EQ(fs.Write(device, bytes, status), std::string_view(bytes).size());
    fs.Close(device, status);
  }
  const FileHandle both = fs.OpenDevice(log, DeviceAccess::kReadWrite, status);
  // Three bytes from a fresh handle: reading begins at the start of the file although writing goes
  // to its end.
  EXPECT_EQ(fs.Read(both, buffer, sizeof buffer, status), 3u);
  EXPECT_EQ(std::string(buffer, 3), "ABC");
  fs.Close(both, status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
}

// A full disk is a short count, with the host's words, and no failure.
TEST_P(FileSystemContract, AFullDeviceTakesNoByte) {
  // Asked before FullDevice(), so a subject without such a device is never asked for its path.
  SKIP_WITHOUT(ContractNeed::kFullDevice);
  HostStatus status;
  const FileHandle full = files().OpenDevice(subject_->FullDevice(), DeviceAccess::kWrite, status);
  ASSERT_EQ(Outcome(status), "ok") << status.message;
  // The status stays "ok", so a caller that looks only at the status would miss the lost byte. It
  // has to compare the count with what it asked for; the message is there to tell the user why.
  EXPECT_EQ(files().Write(full, "X", status), 0u);
  EXPECT_EQ(Outcome(status), "ok");
  EXPECT_FALSE(status.message.empty());
  files().Close(full, status);
}

// A FIFO with no writer is opened for probing without waiting, and is what it is.
TEST_P(FileSystemContract, AFifoProbedWithoutWaiting) {
  // Needed before MakeFifo, which a subject without FIFOs cannot carry out.
  SKIP_WITHOUT(ContractNeed::kFifos);
  subject_->MakeFifo("pipe");
  EXPECT_EQ(InfoAt(folder_, "pipe", LinkUse::kNoFollow).kind, FileKind::kFifo);
  // Nobody has the other end open. An open that waited for a writer would hang the test here
  // instead of failing it.
  const FileHandle pipe = Open(folder_, "pipe", OpenPurpose::kProbe, LinkUse::kNoFollow);
  EXPECT_EQ(InfoOf(pipe).kind, FileKind::kFifo);
  HostStatus status;
  EXPECT_EQ(files().Seek(pipe, SeekOrigin::kStart, status), 0u);  // stays where it is
  // Has to work on a handle opened with kProbe, so that one which was opened without waiting can
  // be switched to waiting later.
  files().SetBlocking(pipe, status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  Close(pipe);
}

// Every write, link, rename, owner or mode change moves the status-change time; only a write
// and SetFileTimes move the modification time. A file put under the name of one still open is
// another file.
TEST_P(FileSystemContract, AChangedFile) {
  FileSystem& fs = files();
  subject_->MakeFile("f", "abc");
  const FileHandle file = Open(folder_, "f", OpenPurpose::kWrite, LinkUse::kNoFollow);
  // The state before the change at hand; the loop moves it on after each step, so every comparison
  // is with the step just before.
  FileInfo last = InfoOf(file);
  HostStatus status;
  std::string second_name;
  const bool permission_bits = subject_->Lacks(ContractNeed::kPermissionBits).empty();
  const bool posix_names = subject_->Lacks(ContractNeed::kPosixNames).empty();
  // Without permission bits the mode is set as it is: the change itself is what moves the time.
  const std::uint32_t mode = permission_bits ? 0640 : last.mode;
  enum class Modified : std::uint8_t { kMoves, kSet, kKept };
  struct Change {
    const char* what;
    std::function<void()> make;
    Modified modified;
  };
  // The order matters. The times are set right after the write, so each later step must leave
  // kModified in place. The link fills in `second_name`, which the rename turns into "g", which
  // the removal then takes away. The lambdas capture by reference, so they see these values when
  // they run and not when the table is built.
  std::vector<Change> changes = {
      {"a write", [&] { fs.Write(file, "X", status); }, Modified::kMoves},
      {"times set", [&] { fs.SetFileTimes(file, kAccessed, kModified, status); }, Modified::kSet},
      {"a mode change", [&] { fs.SetMode(file, mode, status); }, Modified::kKept},
      {"an owner change", [&] { fs.SetOwner(file, last.owner, last.group, status); },
       Modified::kKept},
      {"a link", [&] { fs.LinkUnnamedAt(file, folder_, kBackupTempPrefix, second_name, status); },
       Modified::kKept},
  };
  // Without these two steps the second name stays, and the checks on link counts further down do
  // not apply.
  if (posix_names) {
    changes.push_back(
        {"a rename", [&] { fs.RenameAt(folder_, second_name, "g", status); }, Modified::kKept});
    changes.push_back({"a removal", [&] { fs.RemoveAt(folder_, "g", status); }, Modified::kKept});
  }
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Two changes within one tick of the host's clock would get the same time, and the strict
    // comparison below would fail.
    subject_->LetClockTick();
    change.make();
    EXPECT_EQ(Outcome(status), "ok") << status.message;
    const FileInfo now = InfoOf(file);
    EXPECT_GT(now.changed_ns, last.changed_ns);
    switch (change.modified) {
      case Modified::kMoves:
        EXPECT_GT(now.modified_ns, last.modified_ns);
        break;
      case Modified::kSet:
        EXPECT_EQ(now.modified_ns, kModified);
        break;
      case Modified::kKept:
        EXPECT_EQ(now.modified_ns, last.modified_ns);
        break;
    }
    last = now;
  }
  // The times set in the second step have survived all the later ones. The size is still 3 because
  // the "X" replaced the first byte of "abc".
  EXPECT_EQ(last.accessed_ns, kAccessed);
  EXPECT_EQ(last.modified_ns, kModified);
  EXPECT_EQ(last.mode, mode);
  EXPECT_EQ(last.size, 3u);
  // Everything that works without such names has been checked by here. The skip returns at once,
  // so the file is closed first.
  if (!posix_names) {
    Close(file);
    GTEST_SKIP() << "the rename and the removals: " << subject_->Lacks(ContractNeed::kPosixNames);
  }
  // The link made it two, the rename kept it at two and the removal of "g" brought it back to one.
  EXPECT_EQ(last.links, 1u);
  fs.RemoveAt(folder_, "f", status);
  EXPECT_EQ(InfoOf(file).links, 0u);
  subject_->MakeFile("f", "xyz");
  // The old file is still open, so its identity is still taken; a new file under the old name must
  // not be mistaken for it.
  EXPECT_FALSE(SameFile(InfoOf(file), InfoAt(folder_, "f", LinkUse::kNoFollow)));
  Close(file);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
}

// Root writes what the mode refuses and gives a file any owner; set-ID bits are kept.
TEST_P(FileSystemContract, WhatRootMay) {
  SKIP_WITHOUT(ContractNeed::kRoot);
  FileSystem& fs = files();
  EXPECT_TRUE(fs.Caller().IsRoot());
  subject_->MakeFile("locked", "x");
  // 0444 gives nobody the right to write, the owner included, so the success below comes from
  // being root.
  subject_->SetModeOfEntry("locked", 0444);
  HostStatus status;
  fs.CheckWritable(folder_, "locked", status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  const FileHandle file = Open(folder_, "locked", OpenPurpose::kWrite, LinkUse::kNoFollow);
  // Owner first, mode second: on POSIX systems a change of owner may clear the set-ID bits, so the
  // other order could lose them.
  fs.SetOwner(file, 7, 8, status);
  fs.SetMode(file, 04750, status);
  EXPECT_EQ(Outcome(status), "ok") << status.message;
  // Root's write leaves 04750 as it is; in WhatAnotherUserMay a write turns 04700 into 0700.
  EXPECT_EQ(fs.Write(file, "y", status), 1u);
  const FileInfo info = InfoOf(file);
  EXPECT_EQ(info.owner, 7u);
  EXPECT_EQ(info.group, 8u);
  EXPECT_EQ(info.mode, 04750u);
  Close(file);
}

// An immutable file is refused even to root, in other words than a read-only one.
TEST_P(FileSystemContract, AnImmutableFile) {
  SKIP_WITHOUT(ContractNeed::kImmutableFiles);
  subject_->MakeFile("frozen", "x");
  subject_->SetImmutable("frozen", true);
  HostStatus status;
  files().CheckWritable(folder_, "frozen", status);
  // Cleared before the results are judged, so that the folder is not left with a file that cannot
  // be removed.
  subject_->SetImmutable("frozen", false);
  EXPECT_EQ(Outcome(status), "5");
  // The number is the same as for a read-only file, so only the message tells a user that changing
  // the mode will not help.
  EXPECT_NE(status.message, kReadOnlyFile);
}

// Another user: the permission bits hold, a new file is the caller's, the owner may give it
// only to itself and its groups, and its writes drop the set-user-ID bit.
TEST_P(FileSystemContract, WhatAnotherUserMay) {
  SKIP_WITHOUT(ContractNeed::kOtherUsers);
  FileSystem& fs = files();
  // Owners are set outright, as the files are made by whoever runs the tests. The four cases are
  // another's file, its own, its own with a mode that forbids writing, and folders it may or may
  // not write in.
  subject_->MakeFile("roots", "R");
  subject_->SetOwnerOfEntry("roots", 0, 0);
  subject_->MakeFile("own", "O");
  subject_->SetOwnerOfEntry("own", 2000, 2000);
  subject_->MakeFile("own-read-only", "O");
  subject_->SetOwnerOfEntry("own-read-only", 2000, 2000);
  subject_->SetModeOfEntry("own-read-only", 0444);
  subject_->MakeFolder("closed");
  subject_->SetOwnerOfEntry("closed", 0, 0);
  subject_->MakeFolder("open");
  subject_->SetModeOfEntry("open", 0777);
  // Opened before the change of user, so the refusals below come from the call under test and not
  // from opening the folder.
  const FolderHandle closed = OpenSub("closed");
  const FolderHandle open = OpenSub("open");
  const FolderHandle here = folder_;
  subject_->RunAs(2000, 2000, [&] {
    const CallerIdentity caller = fs.Caller();
    EXPECT_EQ(caller.user, 2000u);
    EXPECT_TRUE(caller.IsMemberOf(2000));
    EXPECT_FALSE(caller.IsMemberOf(0));
    std::string name;
    // Owning a file is not enough: "own-read-only" is refused because 0444 has no write bit for
    // its owner either.
    ExpectOutcomes({
        {"CheckWritable root's file", [&](HostStatus& s) { fs.CheckWritable(here, "roots", s); },
         "5"},
        {"CheckWritable its own read-only file",
         [&](HostStatus& s) { fs.CheckWritable(here, "own-read-only", s); }, "5"},
        {"CheckWritable its own file", [&](HostStatus& s) { fs.CheckWritable(here, "own", s); },
         "ok"},
        {"OpenAt root's file for writing", Opening(fs, here, "roots", OpenPurpose::kWrite), "5"},
        {"CreateUnnamedAt in a closed folder",
         [&](HostStatus& s) { fs.CreateUnnamedAt(closed, 0600, s); }, "5"},
        {"CreateNamedTempAt in a closed folder",
         [&](HostStatus& s) { fs.CreateNamedTempAt(closed, 0600, name, s); }, "5"},
    });
    // For both the reason is the permission bits, so both get the read-only message, which an
    // immutable file must not get.
    for (const char* read_only : {"own-read-only", "roots"}) {
      HostStatus refused;
      fs.CheckWritable(here, read_only, refused);
      EXPECT_EQ(refused.message, kReadOnlyFile) << read_only;
    }
    HostStatus status;
    const FileHandle file = fs.CreateNamedTempAt(open, 0600, name, status);
    // Inside the lambda an assertion returns only from the lambda, so RunAs still gets to put the
    // caller back.
    ASSERT_EQ(Outcome(status), "ok") << status.message;
    EXPECT_EQ(InfoOf(file).owner, 2000u);
    EXPECT_EQ(InfoOf(file).group, 2000u);
    // Group 3000 is refused because RunAs made the user a member of 2000 alone. Naming the present
    // owner and group is allowed and succeeds.
    ExpectOutcomes({
        {"SetOwner to root", [&](HostStatus& s) { fs.SetOwner(file, 0, 0, s); }, "5"},
        {"SetOwner to a group not its own",
         [&](HostStatus& s) { fs.SetOwner(file, 2000, 3000, s); }, "5"},
        {"SetOwner to itself", [&](HostStatus& s) { fs.SetOwner(file, 2000, 2000, s); }, "ok"},
        {"SetMode", [&](HostStatus& s) { fs.SetMode(file, 04700, s); }, "ok"},
    });
    EXPECT_EQ(InfoOf(file).mode, 04700u);
    EXPECT_EQ(fs.Write(file, "x", status), 1u);
    // The write took away 04000 and left the permission bits: 04700 became 0700. Code that writes
    // as an ordinary user has to set such a mode after its last write.
    EXPECT_EQ(InfoOf(file).mode, 0700u);
    Close(file);
  });
}

// In a sticky folder only a file's owner, the folder's owner and root may rename or remove it;
// in a folder the caller may not write, nobody but root may.
TEST_P(FileSystemContract, ARenameInAStickyFolder) {
  SKIP_WITHOUT(ContractNeed::kOtherUsers);
  FileSystem& fs = files();
  // Hands the folder to its owner only after the mode is set, and opens it while the test still
  // runs as its first user.
  const auto folder = [&](const std::string& name, std::uint32_t mode, std::uint32_t owner) {
    subject_->MakeFolder(name);
    subject_->SetModeOfEntry(name, mode);
    subject_->SetOwnerOfEntry(name, owner, owner);
    return OpenSub(name);
  };
  // The contents are the file's own first name, so the checks at the end can tell which file ended
  // up where.
  const auto file = [&](const std::string& name, std::uint32_t owner) {
    subject_->MakeFile(name, name);
    subject_->SetOwnerOfEntry(name, owner, owner);
  };
  // User 2000 meets a sticky folder of root's, a sticky one of its own, one it may not write in
  // and one that anybody may change. It owns the file "mine" in all four.
  const FolderHandle sticky = folder("sticky", 01777, 0);
  const FolderHandle owned = folder("owned", 01777, 2000);
  const FolderHandle closed = folder("closed", 0755, 0);
  const FolderHandle open = folder("open", 0777, 0);
  for (const char* name : {"sticky/mine", "owned/mine", "closed/mine", "open/mine"}) {
    file(name, 2000);
  }
  for (const char* name : {"sticky/theirs", "sticky/theirs2", "owned/theirs", "open/theirs"}) {
    file(name, 3000);
  }
  subject_->RunAs(2000, 2000, [&] {
    // The first row fails on the owner of the file to be replaced, although the one being moved is
    // the caller's own. "mine" must survive it, because a later row renames it to "mine2". In the
    // closed folder even the caller's own file stays, since a name belongs to the folder and not
    // to the file.
    ExpectOutcomes({
        {"over another's file", [&](HostStatus& s) { fs.RenameAt(sticky, "mine", "theirs", s); },
         "5"},
        {"another's file", [&](HostStatus& s) { fs.RenameAt(sticky, "theirs", "new", s); }, "5"},
        {"another's file removed", [&](HostStatus& s) { fs.RemoveAt(sticky, "theirs2", s); }, "5"},
        {"its own file", [&](HostStatus& s) { fs.RenameAt(sticky, "mine", "mine2", s); }, "ok"},
        {"in its own sticky folder",
         [&](HostStatus& s) { fs.RenameAt(owned, "mine", "theirs", s); }, "ok"},
        {"in a folder not sticky", [&](HostStatus& s) { fs.RenameAt(open, "mine", "theirs", s); },
         "ok"},
        {"in a closed folder", [&](HostStatus& s) { fs.RenameAt(closed, "mine", "x", s); }, "5"},
        {"removed in a closed folder", [&](HostStatus& s) { fs.RemoveAt(closed, "mine", s); }, "5"},
    });
  });
  // Refused calls left the files with their own contents. "sticky/mine2" and "owned/theirs" carry
  // the name of the file that was moved there, which shows that the allowed renames really
  // replaced or moved it.
  EXPECT_EQ(ContentsOf("sticky/theirs"), "sticky/theirs");
  EXPECT_EQ(ContentsOf("sticky/theirs2"), "sticky/theirs2");
  EXPECT_EQ(ContentsOf("sticky/mine2"), "sticky/mine");
  EXPECT_EQ(ContentsOf("owned/theirs"), "owned/mine");
  EXPECT_EQ(ContentsOf("closed/mine"), "closed/mine");
}

}  // namespace powconv
