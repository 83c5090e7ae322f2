/*
 * Checks that a file is replaced as a whole or left as it was, on a fake file system that can
 * change files, inject faults and count calls. Most tests go through one helper that runs a job
 * from walking the path to the commit and returns its outcome as text, so a table row can state
 * the expected result in one string. Tables share one fake file system across their rows, so each
 * row sets up its files again, and faults are cleared before the next row. After the outcome the
 * tests look at contents, ownership, names in the folder and open handles.
 */
#include "platform/replacement.h"

#include <gtest/gtest.h>

#include <functional>

#include "fakes/fake_file_system.h"
#include "fakes/raised_code.h"

namespace powconv {
namespace {

constexpr std::uint32_t kUser = 1000;

class ReplacementUnitTest : public ::testing::Test {
 protected:
  ReplacementUnitTest() {
    ResetFailures();
    // The folder is open to everyone, so a refusal for the ordinary user comes from the file under
    // test and not from the folder's mode.
    files.AddFolder("/w");
    files.SetModeOfEntry("/w", 0777);
    files.AddFile("/w/data.pow", "OLD");
  }

  // Walks to `path` as the current caller. A failed walk is reported with the host's message, but
  // the test goes on with whatever target came back.
  WalkedName Target(const std::string& path = "/w/data.pow") {
    HostStatus status;
    WalkedName target = WalkHostPath(files, path, status);
    EXPECT_FALSE(status.failed()) << status.message;
    return target;
  }

  // Replaces /w/data.pow with "NEW" as one job would: "ok", or the code and the host's words.
  std::string Replace(
      std::optional<ExpectedFile> expected = {}, const std::function<void()>& before_commit = [] {},
      const std::string& backup_suffix = {}, const std::string& path = "/w/data.pow") {
    // Construction is inside the try because some refusals come from there, before any byte is
    // written. The replacement is destroyed before the handler runs, so an uncommitted one has
    // already been discarded when the outcome is returned.
    try {
      Replacement replacement(files, Target(path), expected, backup_suffix);
      WriteInOneCall(files, replacement.handle(), "NEW");
      replacement.Finish({});
      // This is the window between the finished new contents and the commit, where a test can let
      // somebody else change the target.
      before_commit();
      replacement.Commit();
    } catch (const Failure& failure) {
      return std::to_string(failure.code()) + " " + failure.host_message();
    }
    return "ok";
  }

  // Holds only while data.pow is the sole entry of /w, so tests that make backups or other files
  // compare the names themselves. The open counts catch a handle that was not closed on a failure
  // path.
  void ExpectNothingLeft() {
    EXPECT_EQ(files.NamesIn("/w"), std::vector<std::string>{"data.pow"});
    EXPECT_EQ(files.OpenFileCount(), 0u);
    EXPECT_EQ(files.OpenFolderCount(), 0u);
  }

  FakeFileSystem files;
};

// Creating over a file is refused exactly where the host would refuse writing it, or where the
// caller could not keep its owner and group.
TEST_F(ReplacementUnitTest, RefusedWhereTheHostWouldRefuse) {
  struct Case {
    const char* title;
    CallerIdentity caller;
    std::uint32_t owner, group, mode;
    bool immutable, append_only, read_only;
    const char* outcome;
  };
  // The user belongs to group 1000 alone, so a file of group 2000 is one whose group this caller
  // could not give to a new file.
  const CallerIdentity user{kUser, {kUser}};
  const Case cases[] = {
      {"root writes a 0444 file", {0, {0}}, 0, 0, 0444, false, false, false, "ok"},
      {"a user's own file", user, kUser, kUser, 0644, false, false, false, "ok"},
      {"root's read-only file", user, 0, 0, 0444, false, false, false, "75 the file is read-only"},
      {"root's file others may write", user, 0, 0, 0666, false, false, false,
       "75 Operation not permitted"},
      {"own file of a foreign group", user, kUser, 2000, 0644, false, false, false,
       "75 Operation not permitted"},
      {"immutable", {0, {0}}, 0, 0, 0644, true, false, false, "75 Operation not permitted"},
      {"append-only", {0, {0}}, 0, 0, 0644, false, true, false, "75 Operation not permitted"},
      {"read-only file system",
       {0, {0}},
       0,
       0,
       0644,
       false,
       false,
       true,
       "70 Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The file is made afresh for each row, as a successful row leaves NEW in it.
    files.AddFile("/w/data.pow", "OLD", c.mode);
    files.SetOwner("/w/data.pow", c.owner, c.group);
    files.SetAttributes("/w/data.pow", c.immutable, c.append_only);
    // Nothing in the loop takes this back, so the read-only row has to stay the last one.
    if (c.read_only) files.SetReadOnly("/w");
    files.SetCaller(c.caller);
    EXPECT_EQ(Replace(), c.outcome);
    const FileInfo after = files.InfoOf("/w/data.pow");
    // The conversion to std::string makes this compare text; two plain const char pointers would
    // be compared by address.
    EXPECT_EQ(files.Contents("/w/data.pow"), std::string(c.outcome) == "ok" ? "NEW" : "OLD");
    EXPECT_EQ(after.owner, c.owner);
    EXPECT_EQ(after.group, c.group);
    EXPECT_EQ(after.mode, c.mode);
    ExpectNothingLeft();
  }
}

// The mode is set after the last write, which clears set-ID bits for a caller who is not root.
TEST_F(ReplacementUnitTest, SetIdBitsSurviveForTheOwner) {
  // 06750 is set-user-ID (04000) and set-group-ID (02000) on top of 0750. The user owns the file
  // and is in its group, so ownership is no reason to refuse.
  files.AddFile("/w/data.pow", "OLD", 06750);
  files.SetOwner("/w/data.pow", kUser, kUser);
  files.SetCaller({kUser, {kUser}});
  EXPECT_EQ(Replace(), "ok");
  EXPECT_EQ(files.InfoOf("/w/data.pow").mode, 06750u);
}

TEST_F(ReplacementUnitTest, AnInPlaceTargetMustStillBeTheFileRead) {
  HostStatus status;
  // Taken before the table runs and used only after it. By then /w/data.pow has been created again
  // several times, so this no longer describes the file there, even though its contents are OLD
  // once more.
  const ExpectedFile read{files.InfoOf("/w/data.pow"), true};
  struct Case {
    const char* title;
    std::function<void()> change;
    const char* left;  // what /w/data.pow holds afterwards; "" for nothing there
  };
  const Case cases[] = {
      {"replaced by another file", [&] { files.AddFile("/w/data.pow", "THEIRS"); }, "THEIRS"},
      {"grown", [&] { files.AddFile("/w/data.pow", "OLDER"); }, "OLDER"},
      {"removed",
       [&] {
         const FolderHandle folder = files.OpenFolder("/w", status);
         files.RemoveAt(folder, "data.pow", status);
         files.CloseFolder(folder);
       },
       ""},
      {"a link now", [&] { files.AddSymlink("/w/data.pow", "/etc/passwd"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    files.AddFile("/w/data.pow", "OLD");
    // Taken anew in each row, after the file is created, so that the only difference the commit
    // can find is the one made by `change`.
    const ExpectedFile before{files.InfoOf("/w/data.pow"), true};
    EXPECT_EQ(Replace(before, c.change), "75 changed while being converted, left as it is");
    // An empty string stands for the removed file and also for the link, whose target does not
    // exist in this test.
    EXPECT_EQ(files.Contents("/w/data.pow"), c.left);
    EXPECT_EQ(files.OpenFileCount(), 0u);
  }
  // Changed before the replacement began: nothing is written at all.
  files.AddFile("/w/data.pow", "OLD");
  EXPECT_EQ(Replace(read), "75 changed while being converted, left as it is");
  // Each of the four rows got as far as creating its temporary file and was refused at the commit.
  // The fifth attempt was refused earlier and adds no call.
  EXPECT_EQ(files.CallCount(FsCall::kCreateUnnamedAt), 4u);
}

TEST_F(ReplacementUnitTest, NamedTemporaryFileWhereUnnamedOnesAreMissing) {
  files.SetUnnamedFiles(false);
  {
    Replacement replacement(files, Target());
    ASSERT_EQ(files.NamesIn("/w").size(), 2u);
    // Names come back sorted and '.' sorts before 'd', so the temporary file is the first of the
    // two.
    const std::string temp = files.NamesIn("/w")[0];
    EXPECT_TRUE(IsTempFileName(temp)) << temp;
    // The lock marks the file as in use, so that a clean-up by another run passes over it.
    EXPECT_TRUE(files.IsLocked("/w/" + temp));
  }  // discarded
  // Leaving the block without a commit must remove the temporary file and close its handles while
  // data.pow stays.
  ExpectNothingLeft();
  EXPECT_EQ(Replace(), "ok");
  EXPECT_EQ(files.Contents("/w/data.pow"), "NEW");
  ExpectNothingLeft();
}

// Only unlocked regular files of our own pattern are debris.
TEST_F(ReplacementUnitTest, LeftoversAreRemovedWhenNoRunHoldsThem) {
  files.AddFile("/w/.powconv-AAAA0001", "left");
  files.AddFile("/w/.powconv-AAAA0002", "left");
  files.AddFile("/w/.powconv-LIVE0001", "in use");
  files.AddFifo("/w/.powconv-FIFO0001");
  files.AddFile("/w/.powconv-short", "not ours");
  files.AddFile("/w/.DATA.POW.AB12CD90", "not ours");
  HostStatus status;
  const FolderHandle folder = files.OpenFolder("/w", status);
  const FileHandle live =
      files.OpenAt(folder, ".powconv-LIVE0001", OpenPurpose::kRead, LinkUse::kNoFollow, status);
  // The sweep is to find this lock held, so the handle stays open until after the names are
  // checked.
  ASSERT_TRUE(files.TryLock(live, status));
  // Only AAAA0001 and AAAA0002 go. LIVE0001 is locked, FIFO0001 is not a regular file, and the
  // other two names do not fit the pattern.
  EXPECT_EQ(RemoveLeftoverTempFiles(files, folder), 2u);
  EXPECT_EQ(files.NamesIn("/w"),
            (std::vector<std::string>{".DATA.POW.AB12CD90", ".powconv-FIFO0001",
                                      ".powconv-LIVE0001", ".powconv-short", "data.pow"}));
  files.Close(live, status);
  files.CloseFolder(folder);
}

// The backup is the old file itself where a link can be made, else a copy that looks like it.
TEST_F(ReplacementUnitTest, ABackupKeepsTheOldFile) {
  struct Case {
    const char* title;
    std::function<void()> prepare;
    bool linked;
  };
  const Case cases[] = {
      {"linked", [] {}, true},
      {"an older backup replaced", [&] { files.AddFile("/w/data.pow~", "OLDER"); }, true},
      {"an older backup that is a link replaced, not followed",
       [&] { files.AddSymlink("/w/data.pow~", "/etc/passwd"); }, true},
      {"copied where no link can be made",
       [&] { files.FailAt(FsCall::kLinkUnnamedAt, 1, InjectedFault::System(5)); }, false},
      {"copied where unnamed files are missing too",
       [&] {
         files.SetUnnamedFiles(false);
         files.FailAt(FsCall::kLinkUnnamedAt, 1, InjectedFault::System(5));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Known contents here would show a backup written through the link instead of put in its
    // place.
    files.AddFile("/etc/passwd", "root");
    files.AddFile("/w/data.pow", "OLD", 0640);
    files.SetOwner("/w/data.pow", 7, 8);
    // Read before the replacement, because afterwards the name data.pow leads to the new file and
    // the old inode can be compared only with this record.
    const FileInfo old = files.InfoOf("/w/data.pow");
    c.prepare();
    EXPECT_EQ(Replace(
                  {}, [] {}, "~"),
              "ok");
    // Undoes the last row's setting, so that a row added after it starts with unnamed files again.
    files.SetUnnamedFiles(true);
    EXPECT_EQ(files.Contents("/w/data.pow"), "NEW");
    EXPECT_EQ(files.Contents("/w/data.pow~"), "OLD");
    EXPECT_EQ(files.Contents("/etc/passwd"), "root");
    const FileInfo backup = files.InfoOf("/w/data.pow~");
    // A link shares the old file's inode, while a copy has one of its own. Mode, owner, group and
    // modification time must match either way.
    EXPECT_EQ(backup.inode == old.inode, c.linked);
    EXPECT_EQ(backup.mode, 0640u);
    EXPECT_EQ(backup.owner, 7u);
    EXPECT_EQ(backup.group, 8u);
    EXPECT_EQ(backup.modified_ns, old.modified_ns);
    EXPECT_EQ(files.NamesIn("/w"), (std::vector<std::string>{"data.pow", "data.pow~"}));
    EXPECT_EQ(files.OpenFileCount(), 0u);
    files.ClearFaults();
    HostStatus status;
    const FolderHandle folder = files.OpenFolder("/w", status);
    // The backup has to go before the next row, since all but one of them expect to start without
    // one or put their own in place.
    files.RemoveAt(folder, "data.pow~", status);
    files.CloseFolder(folder);
  }
}

// A backup that cannot be made replaces nothing: the file and an older backup stay as they were.
TEST_F(ReplacementUnitTest, NoBackupNoReplacement) {
  struct Case {
    const char* title;
    std::function<void()> prepare;
    const char* outcome;
  };
  // The link fault forces the copying path in the last two rows. NEW is the first write, so a
  // fault on the second one hits the copy. In the first row the failing rename is the one that
  // would give the backup its name, which comes before data.pow is replaced.
  const Case cases[] = {
      {"the backup name refused",
       [&] { files.FailAt(FsCall::kRenameAt, 1, InjectedFault::System(5)); },
       "75 injected failure"},
      {"the copy cannot be written",
       [&] {
         files.FailAt(FsCall::kLinkUnnamedAt, 1, InjectedFault::System(5));
         files.FailAt(FsCall::kWrite, 2, InjectedFault::ShortWrite(1));
       },
       "61 No space left on device"},
      {"the copy cannot be synced",
       [&] {
         files.FailAt(FsCall::kLinkUnnamedAt, 1, InjectedFault::System(5));
         files.FailAt(FsCall::kSyncFile, 1, InjectedFault::Device(10));
       },
       "72 injected device failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    files.AddFile("/w/data.pow", "OLD");
    files.AddFile("/w/data.pow.bak", "OLDER");
    // Faults are armed only after both files exist, so the set-up itself cannot run into them.
    c.prepare();
    EXPECT_EQ(Replace(
                  {}, [] {}, ".bak"),
              c.outcome);
    files.ClearFaults();
    EXPECT_EQ(files.Contents("/w/data.pow"), "OLD");
    EXPECT_EQ(files.Contents("/w/data.pow.bak"), "OLDER");
    EXPECT_EQ(files.NamesIn("/w"), (std::vector<std::string>{"data.pow", "data.pow.bak"}));
    EXPECT_EQ(files.OpenFileCount(), 0u);
  }
  // A file changed meanwhile gets no backup either.
  const ExpectedFile read{files.InfoOf("/w/data.pow"), true};
  // The change is noticed before the backup is put in place; otherwise THEIRS or OLD would take
  // the place of the older backup.
  EXPECT_EQ(Replace(
                read, [&] { files.AddFile("/w/data.pow", "THEIRS"); }, ".bak"),
            "75 changed while being converted, left as it is");
  EXPECT_EQ(files.Contents("/w/data.pow.bak"), "OLDER");
}

// A name the suffix makes too long is refused before anything is written; one byte less is fine.
TEST_F(ReplacementUnitTest, ABackupNameLongerThanTheHostAllows) {
  // With the suffix the first name comes to 254 + 1 = 255 bytes, which is still allowed, and the
  // second to 255 + 1 = 256. Both fit without a suffix, so both files can exist.
  const std::string longest = "/w/" + std::string(254, 'd');
  const std::string too_long = "/w/" + std::string(255, 'd');
  files.AddFile(longest, "OLD");
  files.AddFile(too_long, "OLD");
  EXPECT_EQ(Replace(
                {}, [] {}, "~", too_long),
            "64 the backup name would be longer than the host allows");
  // Has to be checked before the next call to Replace, which does create a temporary file.
  EXPECT_EQ(files.CallCount(FsCall::kCreateUnnamedAt), 0u);
  EXPECT_EQ(files.Contents(too_long), "OLD");
  EXPECT_EQ(Replace(
                {}, [] {}, "~", longest),
            "ok");
  EXPECT_EQ(files.Contents(longest + "~"), "OLD");
  EXPECT_EQ(files.Contents(longest), "NEW");
}

// Only a file that is replaced is backed up: not a new name, not a device written directly.
TEST_F(ReplacementUnitTest, NothingToBackUp) {
  EXPECT_EQ(Replace(
                {}, [] {}, "~", "/w/fresh.pow"),
            "ok");
  files.AddDevice("/w/null", FakeDevice::kNull);
  EXPECT_EQ(Replace(
                {}, [] {}, "~", "/w/null"),
            "ok");
  // Neither fresh.pow~ nor null~ may appear, though both jobs asked for a backup.
  EXPECT_EQ(files.NamesIn("/w"), (std::vector<std::string>{"data.pow", "fresh.pow", "null"}));
}

TEST_F(ReplacementUnitTest, DevicesAndFifosAreWrittenDirectly) {
  files.AddFifo("/w/pipe");
  HostStatus status;
  Replacement replacement(files, WalkHostPath(files, "/w/pipe", status));
  EXPECT_TRUE(replacement.writes_directly());
  WriteInOneCall(files, replacement.handle(), "NOW");
  // The bytes arrive before Commit, as there is no temporary file in between; a direct write
  // cannot be taken back by leaving the commit out.
  EXPECT_EQ(files.Contents("/w/pipe"), "NOW");
  replacement.Commit();
  // The replacement is still alive here, so it is Commit and not the destructor that has to close
  // the handle.
  EXPECT_EQ(files.OpenFileCount(), 0u);
  // A folder can be neither replaced nor written directly, so construction itself fails.
  EXPECT_EQ(RaisedCode([&] { Replacement(files, WalkHostPath(files, "/w", status)); }), 75);
}

}  // namespace
}  // namespace powconv
