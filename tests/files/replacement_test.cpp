#include "files/replacement.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "errors/stop_flag.h"
#include "fakes/fake_file_system.h"
#include "fakes/raised_code.h"

namespace powconv {
namespace {

constexpr std::uint32_t kUser = 1000;

class ReplacementUnitTest : public ::testing::Test {
 protected:
  ReplacementUnitTest() {
    ResetFailures();
    files.AddFolder("/w");
    files.SetModeOfEntry("/w", 0777);
    files.AddFile("/w/data.pow", "OLD");
  }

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
    try {
      Replacement replacement(files, Target(path), expected, backup_suffix);
      WriteInOneCall(files, replacement.handle(), "NEW");
      replacement.Finish({});
      before_commit();
      replacement.Commit();
    } catch (const Failure& failure) {
      return std::to_string(failure.code()) + " " + failure.host_message();
    }
    return "ok";
  }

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
    files.AddFile("/w/data.pow", "OLD", c.mode);
    files.SetOwner("/w/data.pow", c.owner, c.group);
    files.SetAttributes("/w/data.pow", c.immutable, c.append_only);
    if (c.read_only) files.SetReadOnly("/w");
    files.SetCaller(c.caller);
    EXPECT_EQ(Replace(), c.outcome);
    const FileInfo after = files.InfoOf("/w/data.pow");
    EXPECT_EQ(files.Contents("/w/data.pow"), std::string(c.outcome) == "ok" ? "NEW" : "OLD");
    EXPECT_EQ(after.owner, c.owner);
    EXPECT_EQ(after.group, c.group);
    EXPECT_EQ(after.mode, c.mode);
    ExpectNothingLeft();
  }
}

// A stop that came while the new file was written commits nothing, kept name or new.
TEST_F(ReplacementUnitTest, AStopBeforeTheCommitCommitsNothing) {
  // What a host's catcher does when a stop comes.
  struct StopWatch {
    StopWatch() { WatchForStop(); }
    ~StopWatch() { EndStopWatch(); }
  };
  for (const std::string path : {"/w/data.pow", "/w/new.pow"}) {
    const StopWatch watch;
    EXPECT_THROW(Replace(
                     {}, [] { RecordStop(SIGTERM); }, {}, path),
                 RunStopped)
        << path;
    EXPECT_EQ(files.Contents("/w/data.pow"), "OLD");
    ExpectNothingLeft();
  }
}

// The mode is set after the last write, which clears set-ID bits for a caller who is not root:
// a file converted in place keeps them, a new file replacing another never takes them.
TEST_F(ReplacementUnitTest, SetIdBitsSurviveOnlyInPlace) {
  files.AddFile("/w/data.pow", "OLD", 06750);
  files.SetOwner("/w/data.pow", kUser, kUser);
  files.SetCaller({kUser, {kUser}});
  EXPECT_EQ(Replace(ExpectedFile{files.InfoOf("/w/data.pow"), true}), "ok");
  EXPECT_EQ(files.InfoOf("/w/data.pow").mode, 06750u);
  EXPECT_EQ(Replace(), "ok");
  EXPECT_EQ(files.InfoOf("/w/data.pow").mode, 0750u);
}

// In a sticky folder anyone may write, an existing name of another user's is never an output:
// written or renamed over, it would hand the new file to that user.
TEST_F(ReplacementUnitTest, AnotherUsersNameInASharedFolderIsRefused) {
  constexpr std::uint32_t kOther = 65534;
  struct Case {
    const char* title;
    std::function<void()> plant;
    std::uint32_t folder_mode, owner;
    const char* outcome;
  };
  const auto file = [&] { files.AddFile("/s/out.pow", "THEIRS", 06777); };
  const auto fifo = [&] { files.AddFifo("/s/out.pow"); };
  const auto device = [&] { files.AddDevice("/s/out.pow", FakeDevice::kSink); };
  const std::string refused = "75 " + std::string(kOwnedByAnotherUser);
  const Case cases[] = {
      {"a regular file", file, 01777, kOther, refused.c_str()},
      {"a FIFO", fifo, 01777, kOther, refused.c_str()},
      {"a device", device, 01777, kOther, refused.c_str()},
      {"the caller's own", file, 01777, 0, "ok"},
      {"the folder owner's", file, 01777, kUser, "ok"},
      {"a folder without the sticky bit", file, 0777, kOther, "ok"},
      {"a sticky folder only its group may write", file, 01770, kOther, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    files.AddFolder("/s");
    files.SetModeOfEntry("/s", c.folder_mode);
    files.SetOwnerOfEntry("/s", kUser, kUser);
    c.plant();
    files.SetOwnerOfEntry("/s/out.pow", c.owner, c.owner);
    const FileInfo before = files.InfoOf("/s/out.pow");
    EXPECT_EQ(Replace(
                  {}, [] {}, {}, "/s/out.pow"),
              c.outcome);
    const FileInfo after = files.InfoOf("/s/out.pow");
    if (std::string(c.outcome) == "ok") {
      EXPECT_EQ(after.mode & 06000u, 0u);
    } else {
      EXPECT_EQ(after.inode, before.inode);
      EXPECT_EQ(files.Contents("/s/out.pow"), before.kind == FileKind::kRegular ? "THEIRS" : "");
    }
    EXPECT_EQ(files.NamesIn("/s"), std::vector<std::string>{"out.pow"});
    EXPECT_EQ(files.OpenFileCount(), 0u);
  }
  // Their FILE converted in place stays theirs, as it was.
  files.AddFile("/s/out.pow", "OLD");
  files.SetOwner("/s/out.pow", kOther, kOther);
  EXPECT_EQ(Replace(
                ExpectedFile{files.InfoOf("/s/out.pow"), true}, [] {}, {}, "/s/out.pow"),
            "ok");
  EXPECT_EQ(files.InfoOf("/s/out.pow").owner, kOther);
}

TEST_F(ReplacementUnitTest, AnInPlaceTargetMustStillBeTheFileRead) {
  HostStatus status;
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
    const ExpectedFile before{files.InfoOf("/w/data.pow"), true};
    EXPECT_EQ(Replace(before, c.change), "75 changed while being converted, left as it is");
    EXPECT_EQ(files.Contents("/w/data.pow"), c.left);
    EXPECT_EQ(files.OpenFileCount(), 0u);
  }
  // Rewritten in place with its time put back: only the status-change time tells.
  files.AddFile("/w/data.pow", "OLD");
  EXPECT_EQ(Replace(
                ExpectedFile{files.InfoOf("/w/data.pow"), true},
                [&] { files.RewriteKeepingTime("/w/data.pow", "NOT"); }, "~"),
            "75 changed while being converted, left as it is");
  EXPECT_EQ(files.Contents("/w/data.pow"), "NOT");
  EXPECT_EQ(files.NamesIn("/w"), std::vector<std::string>{"data.pow"});
  // Changed before the replacement began: nothing is written at all.
  files.AddFile("/w/data.pow", "OLD");
  EXPECT_EQ(Replace(read), "75 changed while being converted, left as it is");
  EXPECT_EQ(files.CallCount(FsCall::kCreateUnnamedAt), 5u);
}

// The status changes the run causes itself are no one else's: the backup's link, and the
// rename over one name of a file that a later job reads by another (hard links).
TEST_F(ReplacementUnitTest, OwnStatusChangesAreNoChange) {
  for (const bool noted : {true, false}) {
    SCOPED_TRACE(noted ? "noted" : "not noted");
    files.AddFile("/w/data.pow", "OLD");
    files.AddHardLink("/w/data.pow", "/w/twin.pow");
    HostStatus status;
    // Both names walked and read before either is replaced, as in one batch.
    OpenedInput first = OpenWalkedForReading(files, Target("/w/data.pow"), status);
    OpenedInput second = OpenWalkedForReading(files, Target("/w/twin.pow"), status);
    OwnStatusChanges own;
    const auto replace = [&](OpenedInput& input) {
      try {
        Replacement replacement(
            files, std::move(input.where),
            ExpectedFile{input.identity, true, input.file.handle(), noted ? &own : nullptr}, "~");
        WriteInOneCall(files, replacement.handle(), "NEW");
        replacement.Finish({});
        replacement.Commit();
      } catch (const Failure& failure) {
        return std::to_string(failure.code()) + " " + failure.host_message();
      }
      return std::string("ok");
    };
    EXPECT_EQ(replace(first), "ok");
    EXPECT_EQ(replace(second), noted ? "ok" : "75 changed while being converted, left as it is");
    EXPECT_EQ(files.Contents("/w/twin.pow"), noted ? "NEW" : "OLD");
    EXPECT_EQ(files.Contents("/w/data.pow~"), "OLD");
  }
}

TEST_F(ReplacementUnitTest, NamedTemporaryFileWhereUnnamedOnesAreMissing) {
  files.SetUnnamedFiles(false);
  {
    Replacement replacement(files, Target());
    ASSERT_EQ(files.NamesIn("/w").size(), 2u);
    const std::string temp = files.NamesIn("/w")[0];
    EXPECT_TRUE(IsTempFileName(temp)) << temp;
    EXPECT_TRUE(files.IsLocked("/w/" + temp));
  }  // discarded
  ExpectNothingLeft();
  EXPECT_EQ(Replace(), "ok");
  EXPECT_EQ(files.Contents("/w/data.pow"), "NEW");
  ExpectNothingLeft();
}

// Only what is surely a run's own is debris: an unlocked regular file of the caller or the
// folder's owner, empty or holding the new structure, or a backup's second name of a file.
TEST_F(ReplacementUnitTest, LeftoversAreRemovedOnlyWhenSurelyOurs) {
  constexpr std::string_view kStart = " 60 \r\n";
  files.AddFile("/w/.powconv-AAAA0001", "");
  files.AddFile("/w/.powconv-AAAA0002", std::string(kStart) + " .5 \r\n");
  files.AddHardLink("/w/data.pow", "/w/.powconv-old-AAAA0003");
  files.AddFile("/w/.powconv-LIVE0001", "");
  files.AddFifo("/w/.powconv-FIFO0001");
  files.AddFile("/w/.powconv-OTHR0001", "other text");
  files.AddFile("/w/.powconv-THEM0001", "");
  files.SetOwner("/w/.powconv-THEM0001", 65534, 65534);
  files.AddFile("/w/.powconv-old-LONE0001", "OLD");
  files.AddFile("/w/.powconv-short", "");
  HostStatus status;
  const FolderHandle folder = files.OpenFolder("/w", status);
  const FileHandle live =
      files.OpenAt(folder, ".powconv-LIVE0001", OpenPurpose::kRead, LinkUse::kNoFollow, status);
  ASSERT_TRUE(files.TryLock(live, status));
  OwnStatusChanges own;
  EXPECT_EQ(RemoveLeftoverTempFiles(files, folder, kStart, &own), 3u);
  EXPECT_EQ(files.NamesIn("/w"),
            (std::vector<std::string>{".powconv-FIFO0001", ".powconv-LIVE0001", ".powconv-OTHR0001",
                                      ".powconv-THEM0001", ".powconv-old-LONE0001",
                                      ".powconv-short", "data.pow"}));
  EXPECT_EQ(files.Contents("/w/data.pow"), "OLD");
  // The removed second name moved the file's status; the run knows it did that itself.
  EXPECT_TRUE(own.Caused(files.InfoOf("/w/data.pow")));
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
      {"an older backup that is already a second name of the file, kept without a leftover",
       [&] { files.AddHardLink("/w/data.pow", "/w/data.pow~"); }, true},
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
    files.AddFile("/etc/passwd", "root");
    files.AddFile("/w/data.pow", "OLD", 0640);
    files.SetOwner("/w/data.pow", 7, 8);
    const FileInfo old = files.InfoOf("/w/data.pow");
    c.prepare();
    EXPECT_EQ(Replace(
                  {}, [] {}, "~"),
              "ok");
    files.SetUnnamedFiles(true);
    EXPECT_EQ(files.Contents("/w/data.pow"), "NEW");
    EXPECT_EQ(files.Contents("/w/data.pow~"), "OLD");
    EXPECT_EQ(files.Contents("/etc/passwd"), "root");
    const FileInfo backup = files.InfoOf("/w/data.pow~");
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
  EXPECT_EQ(Replace(
                read, [&] { files.AddFile("/w/data.pow", "THEIRS"); }, ".bak"),
            "75 changed while being converted, left as it is");
  EXPECT_EQ(files.Contents("/w/data.pow.bak"), "OLDER");
}

// A name the suffix makes too long is refused before anything is written; one byte less is fine.
TEST_F(ReplacementUnitTest, ABackupNameLongerThanTheHostAllows) {
  const std::string longest = "/w/" + std::string(254, 'd');
  const std::string too_long = "/w/" + std::string(255, 'd');
  files.AddFile(longest, "OLD");
  files.AddFile(too_long, "OLD");
  EXPECT_EQ(Replace(
                {}, [] {}, "~", too_long),
            "64 the backup name would be longer than the host allows");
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
  EXPECT_EQ(files.NamesIn("/w"), (std::vector<std::string>{"data.pow", "fresh.pow", "null"}));
}

TEST_F(ReplacementUnitTest, DevicesAndFifosAreWrittenDirectly) {
  files.AddFifo("/w/pipe");
  HostStatus status;
  Replacement replacement(files, WalkHostPath(files, "/w/pipe", status));
  EXPECT_TRUE(replacement.writes_directly());
  WriteInOneCall(files, replacement.handle(), "NOW");
  EXPECT_EQ(files.Contents("/w/pipe"), "NOW");
  replacement.Commit();
  EXPECT_EQ(files.OpenFileCount(), 0u);
  EXPECT_EQ(RaisedCode([&] { Replacement(files, WalkHostPath(files, "/w", status)); }), 75);
}

}  // namespace
}  // namespace powconv
