// Failures of the host while files are replaced, on the fake file system: every failing file gets
// its line, keeps its old bytes and leaves no temporary file; the others go on.
#include "cli/batch_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cli/program_runner.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_message_stream.h"

namespace powconv {
namespace {

const std::string kOld = testing::OldFile();
const std::string kNew = testing::NewFile();

class BatchRunTest : public ::testing::Test {
 protected:
  BatchRunTest() {
    files_.AddFile("/d/a.pow", kOld);
    files_.AddFile("/d/b.pow", kOld);
  }

  // Converts /d/a.pow and /d/b.pow in place; returns the exit status, keeps standard error.
  int Convert() {
    CommandLine line{CommandKind::kConvert, {}, {"/d/a.pow", "/d/b.pow"}};
    line.options.quiet = true;
    const int status = RunFiles(line, files_, streams_, BatchSettings{1});
    err_ = streams_.errors.Take();
    return status;
  }

  // A quiet convert of `count` new old files f0.pow, f1.pow... in `folder`.
  CommandLine ConvertOfOldFiles(const std::string& folder, int count) {
    CommandLine line{CommandKind::kConvert, {}, {}};
    line.options.quiet = true;
    for (int i = 0; i < count; ++i) {
      line.files.push_back(folder + "/f" + std::to_string(i) + ".pow");
      files_.AddFile(line.files.back(), kOld);
    }
    return line;
  }

  FakeFileSystem files_;
  FakeMessageStreams streams_;
  std::string err_;
};

TEST_F(BatchRunTest, HostFailuresBeforeTheRename) {
  struct Case {
    FsCall call;
    InjectedFault fault;
    std::string line;
    std::uint64_t nth = 1;
  };
  const Case cases[] = {
      {FsCall::kCreateUnnamedAt, InjectedFault::Device(0),
       "powconv: /d/a.pow: disk write-protected (error 70): injected device failure\n"},
      {FsCall::kWrite, InjectedFault::ShortWrite(100),
       "powconv: /d/a.pow: disk full (error 61): No space left on device\n"},
      {FsCall::kSetOwner, InjectedFault::System(5),
       "powconv: /d/a.pow: access denied (error 75): injected failure\n"},
      {FsCall::kLinkUnnamedAt, InjectedFault::Device(10),
       "powconv: /d/a.pow: media failure (error 72): injected device failure\n"},
      {FsCall::kRenameAt, InjectedFault::System(5),
       "powconv: /d/a.pow: access denied (error 75): injected failure\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    files_.AddFile("/d/a.pow", kOld);
    files_.AddFile("/d/b.pow", kOld);
    files_.FailAt(c.call, c.nth, c.fault);
    EXPECT_EQ(Convert(), 1);
    EXPECT_EQ(err_, c.line);
    EXPECT_EQ(files_.NamesIn("/d"), (std::vector<std::string>{"a.pow", "b.pow"}));
    EXPECT_EQ(files_.Contents("/d/a.pow"), kOld);
    EXPECT_EQ(files_.Contents("/d/b.pow"), kNew);
    EXPECT_EQ(files_.OpenFileCount(), 0u);
  }
}

TEST_F(BatchRunTest, AFailedFlushRenamesNothing) {
  files_.FailAt(FsCall::kSyncFileSystem, 1, InjectedFault::Device(10));
  EXPECT_EQ(Convert(), 1);
  EXPECT_EQ(err_,
            "powconv: /d/a.pow: media failure (error 72): injected device failure\n"
            "powconv: /d/b.pow: media failure (error 72): injected device failure\n");
  EXPECT_EQ(files_.NamesIn("/d"), (std::vector<std::string>{"a.pow", "b.pow"}));
  EXPECT_EQ(files_.Contents("/d/a.pow"), kOld);
  EXPECT_EQ(files_.Contents("/d/b.pow"), kOld);
}

TEST_F(BatchRunTest, OneFolderFlushAfterTheRenames) {
  files_.FailAt(FsCall::kSyncFolder, 1, InjectedFault::Device(10));
  EXPECT_EQ(Convert(), 1);
  // Replaced, but not known to be durable: both are reported.
  EXPECT_EQ(err_,
            "powconv: /d/a.pow: media failure (error 72): injected device failure\n"
            "powconv: /d/b.pow: media failure (error 72): injected device failure\n");
  EXPECT_EQ(files_.Contents("/d/a.pow"), kNew);
  EXPECT_EQ(files_.CallCount(FsCall::kSyncFolder), 1u);
  EXPECT_EQ(files_.CallCount(FsCall::kSyncFile), 0u);
}

// Where a rename cannot replace an open file (Windows without POSIX semantics), the file read is
// closed before its replacement: in place and with a backup, both files are converted.
TEST_F(BatchRunTest, AHostThatCannotRenameOverOpenFiles) {
  files_.SetRenamesOverOpenFiles(false);
  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(files_.Contents("/d/a.pow"), kNew);
  CommandLine line{CommandKind::kConvert, {}, {"/d/b.pow"}};
  line.options.quiet = true;
  line.options.backup = true;
  line.options.backup_suffix = "~";
  files_.AddFile("/d/b.pow", kOld);
  EXPECT_EQ(RunFiles(line, files_, streams_, BatchSettings{1}), 0);
  EXPECT_EQ(files_.Contents("/d/b.pow"), kNew);
  EXPECT_EQ(files_.Contents("/d/b.pow~"), kOld);
}

// The refusals of the walk and of the replacement have their own lines; nothing is replaced.
TEST_F(BatchRunTest, RefusedFilesKeepTheirOldBytes) {
  files_.AddFolder("/t");
  files_.SetModeOfEntry("/t", 01777);
  files_.AddFile("/t/real.pow", kOld);
  files_.AddSymlink("/t/a.pow", "/t/real.pow");
  files_.SetOwnerOfEntry("/t/a.pow", 2000, 2000);
  files_.AddFile("/t/b.pow", kOld, 0444);
  files_.SetOwner("/t/b.pow", 0, 0);
  files_.SetCaller({1000, {1000}});
  CommandLine line{CommandKind::kConvert, {}, {"/t/a.pow", "/t/b.pow"}};
  line.options.quiet = true;
  EXPECT_EQ(RunFiles(line, files_, streams_, BatchSettings{1}), 1);
  EXPECT_EQ(streams_.errors.Take(),
            "powconv: /t/a.pow: not following a link owned by another user (error 75)\n"
            "powconv: /t/b.pow: read-only (error 75): make it writable to convert it\n");
  EXPECT_EQ(files_.Contents("/t/real.pow"), kOld);
  EXPECT_EQ(files_.Contents("/t/b.pow"), kOld);
}

// DIR is looked at once, before any FILE is opened: where it cannot be written into, its one
// line and status 2.
TEST_F(BatchRunTest, TheOutputFolderComesFirst) {
  files_.AddFile("/d/plain", "x");
  files_.AddFolder("/t");
  files_.SetModeOfEntry("/t", 01777);
  files_.AddFolder("/real");
  files_.AddSymlink("/t/out", "/real");
  files_.SetOwnerOfEntry("/t/out", 2000, 2000);  // neither the caller nor the folder's owner
  const std::pair<const char*, std::string> refusals[] = {
      {"/d/missing", "powconv: /d/missing: no such folder\n"},
      {"/x/y", "powconv: /x/y: no such folder\n"},
      {"/d/plain", "powconv: /d/plain: not a folder\n"},
      {"/d/plain/z", "powconv: /d/plain/z: no such folder\n"},
      {"/t/out", "powconv: /t/out: not following a link owned by another user (error 75)\n"},
  };
  CommandLine line{CommandKind::kConvert, {}, {"/d/a.pow", "/d/b.pow"}};
  for (const auto& [directory, refusal] : refusals) {
    line.options.output_directory = directory;
    EXPECT_EQ(RunFiles(line, files_, streams_, BatchSettings{1}), 2);
    EXPECT_EQ(streams_.errors.Take(), refusal);
    EXPECT_EQ(files_.CallCount(FsCall::kOpenAt), 0u);
    EXPECT_EQ(files_.OpenFolderCount(), 0u);
  }
  // The link of the folder's owner is followed.
  files_.SetOwnerOfEntry("/t/out", 1000, 1000);
  line.options.output_directory = "/t/out";
  EXPECT_EQ(RunFiles(line, files_, streams_, BatchSettings{1}), 0);
  EXPECT_EQ(files_.NamesIn("/real"), (std::vector<std::string>{"a.pow", "b.pow"}));
  EXPECT_EQ(files_.Contents("/real/a.pow"), kNew);
  EXPECT_EQ(files_.Contents("/d/a.pow"), kOld);
}

// Standard output that refuses its first line: one line about it, and status 1; a pager quit
// early is neither.
TEST_F(BatchRunTest, AnOutputThatRefusesIsToldOnce) {
  const CommandLine check{CommandKind::kCheck, {}, {"/d/a.pow", "/d/b.pow"}};
  streams_.output.Refuse({28, false});
  EXPECT_EQ(RunFiles(check, files_, streams_, BatchSettings{1}), 1);
  EXPECT_EQ(streams_.errors.Take(),
            "powconv: write error: injected refusal 28\n"
            "2 files ok, 0 would not convert, 0 failed, 0 already in the new structure\n");
  const CommandLine show{CommandKind::kShow, {}, {"/d/a.pow", "/d/b.pow"}};
  streams_.output.Refuse({32, true});
  BatchSettings to_pager{1};
  to_pager.output_to_pager = true;
  EXPECT_EQ(RunFiles(show, files_, streams_, to_pager), 0);
  EXPECT_EQ(streams_.errors.Take(), "");
}

// A run's own leftovers go; another user's file of the same name pattern stays.
TEST_F(BatchRunTest, LeftoversInATargetFolderAreRemovedAndCounted) {
  files_.AddFile("/d/.powconv-AAAA0001", "");
  files_.AddFile("/d/.powconv-AAAA0002", kNew.substr(0, 100));
  files_.AddFile("/d/.powconv-ABCDEFGH", "other text");
  files_.SetOwner("/d/.powconv-ABCDEFGH", 65534, 65534);
  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(err_, "powconv: /d: removed 2 temporary files left by an interrupted run\n");
  EXPECT_EQ(files_.NamesIn("/d"),
            (std::vector<std::string>{".powconv-ABCDEFGH", "a.pow", "b.pow"}));
}

// However few files the process may open, every file is converted, one at a time if need be.
TEST_F(BatchRunTest, FewOpenFilesConvertEveryFile) {
  CommandLine line = ConvertOfOldFiles("/e", 40);
  line.files.push_back("/e/sub/g.pow");
  files_.AddFile("/e/sub/g.pow", kOld);
  for (const std::size_t spare : {3u, 5u, 9u, 17u, 37u}) {
    SCOPED_TRACE(spare);
    files_.SetHandleLimit(spare);
    EXPECT_EQ(RunFiles(line, files_, streams_, BatchSettings{1, spare}), 0);
    EXPECT_EQ(streams_.errors.Take(), "");
    for (const std::string& name : line.files) EXPECT_EQ(files_.Contents(name), kNew) << name;
    for (const std::string& name : line.files) files_.AddFile(name, kOld);
  }
}

// The threads of a run share the fake as they share the host: each file is converted once, a
// failing one keeps its old bytes, and nothing stays open or behind.
TEST_F(BatchRunTest, SeveralThreadsShareOneFileSystem) {
  const CommandLine line = ConvertOfOldFiles("/m", 48);
  files_.FailAt(FsCall::kRenameAt, 20, InjectedFault::System(5));
  EXPECT_EQ(RunFiles(line, files_, streams_, BatchSettings{4}), 1);
  const std::string err = streams_.errors.Take();
  EXPECT_EQ(std::ranges::count(err, '\n'), 1) << err;
  EXPECT_TRUE(err.ends_with(": access denied (error 75): injected failure\n")) << err;
  const auto converted = std::ranges::count_if(
      line.files, [&](const std::string& name) { return files_.Contents(name) == kNew; });
  EXPECT_EQ(converted, 47);
  EXPECT_EQ(files_.NamesIn("/m").size(), line.files.size());
  EXPECT_EQ(files_.OpenFileCount(), 0u);
  EXPECT_EQ(files_.OpenFolderCount(), 0u);
}

// A batch commits in slices of 64, 256... files, each slice's folder flushed after it while the
// files it replaced are closed behind: a failed second flush fails only the second slice's files,
// and every file is closed in the end.
TEST_F(BatchRunTest, EachSliceOfTheCommitsHasItsFolderFlush) {
  const CommandLine line = ConvertOfOldFiles("/s", 100);
  files_.FailAt(FsCall::kSyncFolder, 2, InjectedFault::Device(10));
  EXPECT_EQ(RunFiles(line, files_, streams_, BatchSettings{4}), 1);
  std::string expected;
  for (int i = 64; i < 100; ++i) {
    expected += "powconv: /s/f" + std::to_string(i) +
                ".pow: media failure (error 72): injected device failure\n";
  }
  EXPECT_EQ(streams_.errors.Take(), expected);
  EXPECT_EQ(files_.CallCount(FsCall::kSyncFolder), 2u);
  EXPECT_EQ(files_.CallCount(FsCall::kSyncFileSystem), 1u);
  for (const std::string& name : line.files) EXPECT_EQ(files_.Contents(name), kNew) << name;
  EXPECT_EQ(files_.OpenFileCount(), 0u);
}

// A FILE to convert in place that is no regular file is refused before it is opened: a FIFO
// planted there would make the opening wait for a writer.
TEST_F(BatchRunTest, AFifoToConvertInPlaceIsNotEvenOpened) {
  files_.AddFifo("/d/p.pow");
  CommandLine line{CommandKind::kConvert, {}, {"/d/p.pow"}};
  EXPECT_EQ(RunFiles(line, files_, streams_, BatchSettings{1}), 1);
  EXPECT_EQ(streams_.errors.Take(),
            "powconv: /d/p.pow: access denied (error 75): not a regular file, so it is not "
            "replaced\n");
  EXPECT_EQ(files_.CallCount(FsCall::kOpenAt), 0u);
}

// Two names of one file, each converted in place with a backup: the first commit's link and
// rename change the file's status, which is no change by someone else for the second.
TEST_F(BatchRunTest, HardLinksWithBackupsAreNoChange) {
  files_.AddHardLink("/d/a.pow", "/d/b.pow");
  CommandLine line{CommandKind::kConvert, {}, {"/d/a.pow", "/d/b.pow"}};
  line.options.backup = true;
  line.options.backup_suffix = "~";
  EXPECT_EQ(RunFiles(line, files_, streams_, BatchSettings{1}), 0);
  EXPECT_EQ(streams_.errors.Take(),
            "converted 2 files, 0 failed, 0 already in the new structure\n");
  EXPECT_EQ(files_.Contents("/d/a.pow"), kNew);
  EXPECT_EQ(files_.Contents("/d/b.pow"), kNew);
  EXPECT_EQ(files_.Contents("/d/b.pow~"), kOld);
}

TEST_F(BatchRunTest, KeepsModeOwnerAndDateOfTheReplacedFile) {
  files_.AddFile("/d/a.pow", kOld, 04750);
  files_.SetOwner("/d/a.pow", 7, 8);
  files_.AddSymlink("/d/b.pow", "/e/real.pow");
  files_.AddFile("/e/real.pow", kOld);
  const FileInfo before = files_.InfoOf("/d/a.pow");
  CommandLine line{CommandKind::kConvert, {}, {"/d/a.pow", "/d/b.pow"}};
  line.options.keep_date = true;
  EXPECT_EQ(RunFiles(line, files_, streams_, BatchSettings{1}), 0);
  const FileInfo after = files_.InfoOf("/d/a.pow");
  EXPECT_EQ(after.mode, 04750u);
  EXPECT_EQ(after.owner, 7u);
  EXPECT_EQ(after.group, 8u);
  EXPECT_EQ(after.modified_ns, before.modified_ns);
  EXPECT_EQ(files_.Contents("/e/real.pow"), kNew);
  EXPECT_EQ(files_.NamesIn("/e"), std::vector<std::string>{"real.pow"});
}

}  // namespace
}  // namespace powconv
