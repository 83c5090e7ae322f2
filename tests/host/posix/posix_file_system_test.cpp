/*
 * Runs PosixFileSystem against the real kernel and checks its return values, the HostStatus it
 * fills and what is left on disk. Each case works in a fresh temporary folder, which the base
 * fixture also maps to a drive letter. Some cases pass folder and file handles directly, while
 * others come in through HostNames or ChannelTable with drive-letter names and so cover the layers
 * above as well. One HostStatus often serves many calls, so a single check at the end of a case
 * covers them together. Calls that should be refused mostly go through Outcome, which gives each a
 * status of its own.
 */
#include "host/posix/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "fakes/fake_environment.h"
#include "fakes/raised_code.h"
#include "files/host_names.h"
#include "files/name_walk.h"
#include "host/posix/process_limits.h"
#include "host/posix/stop_signals.h"
#include "textio/channels.h"

namespace powconv {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  PosixFileSystemTest() {
    ResetFailures();
    // mkdtemp replaces the X's in place and makes the folder with mode 0700, open to its owner
    // alone.
    std::string pattern = (fs::temp_directory_path() / "powconv-plat-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    // With these, "T:OUT.POW" is a file in the case's own folder and "D:NULL" is the null device.
    environment.Set("POWCONV_DRIVE_T", folder);
    environment.Set("POWCONV_DRIVE_D", "/dev");
  }
  ~PosixFileSystemTest() override { fs::remove_all(folder); }

  std::string Path(const std::string& name) const { return folder + "/" + name; }

  void MakeFile(const std::string& name, const std::string& contents) const {
    // The temporary stream is closed when the statement ends, so the contents can be read at once.
    // An existing file is cut to nothing first.
    std::ofstream(Path(name), std::ios::binary) << contents;
  }

  // Touches a probe file beside the others until the file system's clock stands past `ns`.
  void AwaitFileClockPast(std::int64_t ns) const {
    const std::string probe = Path("clock.probe");
    MakeFile("clock.probe", "");
    struct stat info {};
    // Null times stamp the probe with the present, which also moves its status-change time. A
    // stamp equal to `ns` goes round again, so the next change is strictly later. A failing call
    // ends the loop instead of repeating for ever.
    while (::utimensat(AT_FDCWD, probe.c_str(), nullptr, 0) == 0 &&
           ::stat(probe.c_str(), &info) == 0 &&
           info.st_ctim.tv_sec * 1'000'000'000 + info.st_ctim.tv_nsec <= ns) {
    }
    // The probe must not turn up in a later listing of the folder.
    fs::remove(probe);
  }

  std::string ContentsOf(const std::string& name) const {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::set<std::string> Names(const std::string& sub = "") const {
    std::set<std::string> names;
    // `sub` is joined on as it stands, so it must begin with a slash, as in "/store". The iterator
    // leaves out "." and ".." but gives hidden names.
    for (const auto& entry : fs::directory_iterator(folder + sub)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The failure number of a refused call, "device N" for a device failure, "ok" otherwise.
  template <typename Call>
  static std::string Outcome(Call&& call) {
    // A fresh status for each call keeps an earlier failure out of the answer. If both kinds are
    // set, the device failure is the one told.
    HostStatus status;
    call(status);
    if (status.device_failure) return "device " + std::to_string(*status.device_failure);
    if (status.system_failure) return std::to_string(*status.system_failure);
    return "ok";
  }

  PosixFileSystem files;
  FakeEnvironment environment;
  std::string folder;
};

TEST_F(PosixFileSystemTest, FullDeviceIsAShortWrite) {
  HostStatus status;
  const FileHandle full = files.OpenDevice("/dev/full", DeviceAccess::kWrite, status);
  // Running out of space shows in the count, here 0 of 1 byte. The status does not count as
  // failed, yet its message carries the host's words.
  EXPECT_EQ(files.Write(full, "X", status), 0u);
  EXPECT_FALSE(status.failed());
  EXPECT_EQ(status.message, "No space left on device");
  files.Close(full, status);
}

TEST_F(PosixFileSystemTest, FileSizeLimitIsAShortWriteNotASignal) {
  // This must come before the write: by default the SIGXFSZ sent for writing at the limit ends the
  // process.
  IgnoreFileSizeSignal();
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Only the soft limit is lowered. Without privilege a lowered hard limit could not be raised
  // again.
  rlimit small = saved;
  small.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &small);
  HostStatus status;
  const FileHandle out = files.OpenDevice(Path("big"), DeviceAccess::kWrite, status);
  // Of the ten bytes, four fit under the limit. The limit holds for the whole process, so it is
  // put back right after the write, before anything else is written.
  const std::size_t written = files.Write(out, "0123456789", status);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  files.Close(out, status);
  EXPECT_EQ(written, 4u);
  EXPECT_FALSE(status.failed());
}

// The dialogue's stop signal ends a read that waits on a pipe whose writer is slow, and then no
// call starts: each fails, and the run's end makes the failure the stop.
TEST_F(PosixFileSystemTest, AStopSignalEndsAWaitingReadAndStartsNoCall) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);  // the writing end stays open: without the stop, the read waits
  const auto reading = static_cast<FileHandle>(ends[0]);
  const auto writing = static_cast<FileHandle>(ends[1]);
  {
    // The catcher lives for this block only; the write after the block shows that the stop ends
    // with it.
    const StopSignalCatcher catcher;
    // From another thread, while this one waits or before it does: noticed either way. Sent
    // again until the read is over, since ThreadSanitizer may hold a signal for the sending
    // thread and lose it when that thread ends.
    std::atomic<bool> read_over = false;
    std::thread stopper([&read_over] {
      while (!read_over) {
        kill(getpid(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    char buffer[128];
    HostStatus read_status;
    EXPECT_EQ(files.Read(reading, buffer, sizeof buffer, read_status), 0u);
    // The flag must be set before the join, or the stopper would loop for ever. Joining inside the
    // block means no signal is sent once the catcher is gone, when SIGUSR1 could end the process.
    read_over = true;
    stopper.join();
    EXPECT_EQ(CodeForHostStatus(read_status), kCodeUnnamedFailure);
    const std::string refused = std::to_string(kUnnamedSystemFailure);
    // The pipe is empty and has room for this byte, so the refusal comes from the stop and not
    // from the pipe.
    EXPECT_EQ(Outcome([&](HostStatus& status) { files.Write(writing, "x", status); }), refused);
    EXPECT_EQ(Outcome([&](HostStatus& status) { files.SyncFile(writing, status); }), refused);
    EXPECT_EQ(Outcome([&](HostStatus& status) { files.OpenFolder(folder, status); }), refused);
  }
  // Without a live catcher (the batch) nothing is stopped.
  HostStatus status;
  EXPECT_EQ(files.Write(writing, "x", status), 1u);
  EXPECT_FALSE(status.failed());
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST_F(PosixFileSystemTest, InspectAndModificationTime) {
  HostStatus status;
  const SharedFolder dev = OpenStartFolder(files, "/dev", status);
  const SharedFolder here = OpenStartFolder(files, folder, status);
  // The lambda shares the case's status, so a failure in one of these questions shows in the check
  // at the end.
  const auto kind = [&](const SharedFolder& in, const std::string& name) {
    return files.InspectAt(in->handle(), name, LinkUse::kFollow, status).kind;
  };
  EXPECT_EQ(kind(dev, "null"), FileKind::kCharacterDevice);
  EXPECT_EQ(kind(here, "."), FileKind::kDirectory);
  // A missing name is an answer and not a failure: the status must still be clean at the end.
  EXPECT_EQ(kind(here, "missing"), FileKind::kMissing);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  EXPECT_EQ(kind(here, "pipe"), FileKind::kFifo);
  MakeFile("f", "abc");
  // Opening for writing keeps the contents: the size is still 3 afterwards.
  const FileHandle file = files.OpenDevice(Path("f"), DeviceAccess::kWrite, status);
  // The access time comes first, then the modification time. The two differ down to the last
  // nanosecond digits, so swapped or rounded times would be noticed.
  files.SetFileTimes(file, 1'111'111'111'222'333'444, 1'234'567'890'123'456'789, status);
  files.Close(file, status);
  const FileInfo info = files.InspectAt(here->handle(), "f", LinkUse::kNoFollow, status);
  EXPECT_EQ(info.kind, FileKind::kRegular);
  EXPECT_EQ(info.size, 3u);
  EXPECT_EQ(info.modified_ns, 1'234'567'890'123'456'789);
  EXPECT_EQ(info.accessed_ns, 1'111'111'111'222'333'444);
  EXPECT_FALSE(status.failed()) << status.message;
}

// A name the walk found as a regular file and then swapped for a FIFO is never waited on; a
// link moves the status-change time, which nobody can set back, and counts as a name.
TEST_F(PosixFileSystemTest, SwappedInFifoIsChangedAndLinksMoveTheStatusTime) {
  MakeFile("x.POW", "old");
  HostStatus status;
  WalkedName walked = WalkHostPath(files, Path("x.POW"), status);
  ASSERT_EQ(walked.found.kind, FileKind::kRegular);
  fs::remove(Path("x.POW"));
  ASSERT_EQ(::mkfifo(Path("x.POW").c_str(), 0600), 0);
  // The FIFO has no writer, so a plain blocking open for reading would hang here. The walk's
  // earlier finding no longer fits, and the call must refuse.
  const OpenedInput swapped = OpenWalkedForReading(files, walked, status);
  EXPECT_FALSE(swapped.file);
  EXPECT_EQ(status.system_failure, kAccessDenied);
  EXPECT_EQ(status.message, kChangedMeanwhile);
  fs::remove(Path("x.POW"));
  MakeFile("x.POW", "old");
  // The refusal above would otherwise stay in the status and spoil the checks that follow.
  status = {};
  const OpenedInput input =
      OpenWalkedForReading(files, WalkHostPath(files, Path("x.POW"), status), status);
  ASSERT_TRUE(input.file) << status.message;
  EXPECT_EQ(input.identity.links, 1u);
  // File stamps can be coarse, so without the wait the new link could get the same status-change
  // time and the strict comparison below would fail.
  AwaitFileClockPast(input.identity.changed_ns);
  fs::create_hard_link(Path("x.POW"), Path("y.POW"));
  const FileInfo linked = files.InspectOpen(input.file.handle(), status);
  EXPECT_EQ(linked.links, 2u);
  // A new link changes the count and the status-change time but leaves the modification time
  // alone.
  EXPECT_EQ(linked.modified_ns, input.identity.modified_ns);
  EXPECT_GT(linked.changed_ns, input.identity.changed_ns);
  EXPECT_FALSE(status.failed()) << status.message;
}

// The listing marks links to folders as folders; the search over it shows 8.3 names, with no
// "." and ".." at the drive's root.
TEST_F(PosixFileSystemTest, DirectorySearch) {
  MakeFile("a.pow", "");
  MakeFile("B.POW", "");
  MakeFile(".hidden.pow", "");
  MakeFile("c.txt", "");
  MakeFile("measurements.pow", "");
  fs::create_directory(Path("sub.pow"));
  fs::create_symlink("sub.pow", Path("link.pow"));
  fs::create_symlink("nowhere", Path("dangling.pow"));
  const HostNames names(files, environment);
  const auto search = [&](std::string_view pattern) {
    HostStatus status;
    std::set<std::string> found;
    for (const DirectoryEntry& entry : names.Search(pattern, status)) {
      // A trailing slash marks a folder, so name and kind are compared in one string.
      found.insert(entry.name + (entry.is_directory ? "/" : ""));
    }
    if (status.failed()) found.insert("failure " + std::to_string(*status.system_failure));
    return found;
  };
  // The hidden file is left out, the link to a folder counts as one, and the dangling link is
  // listed as a plain file. "measurements" is too long for 8.3 and becomes its first six letters
  // and ~1.
  EXPECT_EQ(search("T:*.POW"), (std::set<std::string>{"A.POW", "B.POW", "DANGLING.POW", "LINK.POW/",
                                                      "MEASUR~1.POW", "SUB.POW/"}));
  // The path goes down, up and down again into an empty folder, which lists its two dot names
  // where the root lists none.
  EXPECT_EQ(search("T:SUB.POW\\..\\SUB.POW\\*.*"), (std::set<std::string>{"./", "../"}));
  // A pattern that matches nothing gives 2, while a folder that does not exist gives 3.
  EXPECT_EQ(search("T:*.XYZ"), std::set<std::string>{"failure 2"});
  EXPECT_EQ(search("T:NONE\\*.*"), std::set<std::string>{"failure 3"});
  HostStatus status;
  EXPECT_GT(files.FreeSpace(folder, status), 0u);
}

// --- Open folders ---

class PosixFolderTest : public PosixFileSystemTest {
 protected:
  // The base is built first and destroyed last, so the handle is opened on a folder that exists
  // and closed before that folder is removed.
  PosixFolderTest() {
    HostStatus status;
    handle = files.OpenFolder(folder, status);
  }
  ~PosixFolderTest() override { files.CloseFolder(handle); }

  FolderHandle handle = FolderHandle::kNoFolder;
};

TEST_F(PosixFolderTest, HostErrorsBecomeFailureNumbers) {
  MakeFile("file", "x");
  fs::create_directory(Path("sub"));
  const auto open_at = [&](const std::string& name, OpenPurpose purpose) {
    // The opens passed here are all expected to fail, so no handle is kept or closed.
    return Outcome(
        [&](HostStatus& s) { files.OpenAt(handle, name, purpose, LinkUse::kNoFollow, s); });
  };
  EXPECT_EQ(open_at("missing", OpenPurpose::kRead), "2");
  // A folder cannot be opened for writing, which counts as access denied (5) rather than as a
  // missing name.
  EXPECT_EQ(open_at("sub", OpenPurpose::kWrite), "5");
  // Linux file systems commonly allow 255 bytes in a name, so 300 are refused as a bad path (3),
  // not as a missing file (2).
  EXPECT_EQ(open_at(std::string(300, 'n'), OpenPurpose::kRead), "3");
  EXPECT_EQ(Outcome([&](HostStatus& s) { files.OpenFolderAt(handle, "none", s); }), "3");
  // A plain file where a folder is needed gives the same 3 as a missing folder.
  EXPECT_EQ(Outcome([&](HostStatus& s) { files.OpenFolderAt(handle, "file", s); }), "3");
  EXPECT_EQ(Outcome([&](HostStatus& s) { files.RemoveAt(handle, "missing", s); }), "2");
  // RemoveAt does not remove folders, not even this empty one.
  EXPECT_EQ(Outcome([&](HostStatus& s) { files.RemoveAt(handle, "sub", s); }), "5");
  EXPECT_EQ(Outcome([&](HostStatus& s) { files.RenameAt(handle, "missing", "x", s); }), "2");
  // 9999 stands for a descriptor that is not open; closing it gives 6, the number for a bad
  // handle.
  EXPECT_EQ(Outcome([&](HostStatus& s) { files.Close(static_cast<FileHandle>(9999), s); }), "6");
  HostStatus status;
  files.OpenAt(handle, "missing", OpenPurpose::kRead, LinkUse::kNoFollow, status);
  EXPECT_EQ(status.message, "No such file or directory");
}

TEST_F(PosixFolderTest, WriteSeekReadRoundTrip) {
  MakeFile("f", "");
  HostStatus status;
  const FileHandle out = files.OpenAt(handle, "f", OpenPurpose::kWrite, LinkUse::kNoFollow, status);
  EXPECT_EQ(files.Write(out, "HELLO", status), 5u);
  // Seek returns the new position, so seeking to the end also tells the size.
  EXPECT_EQ(files.Seek(out, SeekOrigin::kEnd, status), 5u);
  EXPECT_EQ(files.Seek(out, SeekOrigin::kStart, status), 0u);
  files.SyncFile(out, status);
  files.Close(out, status);
  const FileHandle in = files.OpenAt(handle, "f", OpenPurpose::kRead, LinkUse::kNoFollow, status);
  // The zeros matter: five bytes are read into eight, and the string made from the buffer below
  // stops at the first zero left.
  char buffer[8] = {};
  EXPECT_EQ(files.Read(in, buffer, sizeof buffer, status), 5u);
  files.Close(in, status);
  EXPECT_EQ(std::string(buffer), "HELLO");
  EXPECT_FALSE(status.failed()) << status.message;
}

TEST_F(PosixFolderTest, NamesInAnOpenFolderAndLinksNotFollowed) {
  MakeFile("file", "abc");
  fs::create_directory(Path("sub"));
  fs::create_symlink("file", Path("link"));
  fs::create_symlink("sub", Path("sublink"));
  HostStatus status;
  EXPECT_EQ(files.InspectAt(handle, "link", LinkUse::kNoFollow, status).kind, FileKind::kSymlink);
  EXPECT_EQ(files.InspectAt(handle, "link", LinkUse::kFollow, status).kind, FileKind::kRegular);
  EXPECT_EQ(files.InspectAt(handle, "none", LinkUse::kNoFollow, status).kind, FileKind::kMissing);
  EXPECT_EQ(files.ReadLinkAt(handle, "link", status), "file");
  EXPECT_FALSE(status.failed()) << status.message;
  const auto open_at = [&](const std::string& name, LinkUse links) {
    return Outcome([&](HostStatus& s) {
      const FileHandle file = files.OpenAt(handle, name, OpenPurpose::kRead, links, s);
      // Closing only a file that was opened keeps the outcome that of the open alone.
      if (file != FileHandle::kNoFile) files.Close(file, s);
    });
  };
  // Refusing to follow gives 3, which tells a link apart from a missing name, whose number is 2.
  EXPECT_EQ(open_at("link", LinkUse::kNoFollow), "3");
  EXPECT_EQ(open_at("link", LinkUse::kFollow), "ok");
  EXPECT_EQ(open_at("none", LinkUse::kNoFollow), "2");
  // OpenFolderAt has no LinkUse to pass and refuses a link even when it leads to a folder.
  EXPECT_EQ(Outcome([&](HostStatus& s) { files.OpenFolderAt(handle, "sublink", s); }), "3");
  EXPECT_EQ(Outcome([&](HostStatus& s) { files.OpenFolderAt(handle, "none", s); }), "3");
  const FolderHandle sub = files.OpenFolderAt(handle, "sub", status);
  const FolderHandle back = files.OpenFolderAt(sub, "..", status);
  // The two handles differ although the folder is the same, so the comparison is by file identity.
  EXPECT_TRUE(SameFile(files.InspectFolder(back, status), files.InspectFolder(handle, status)));
  files.CloseFolder(sub);
  files.CloseFolder(back);
  std::vector<DirectoryEntry> entries;
  files.ListFolderAt(handle, entries, status);
  // Two files and folders and two links were made, so the count of 4 shows that "." and ".." are
  // not listed.
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_FALSE(status.failed()) << status.message;
}

// The new file has no name until it is whole: a kill while writing leaves nothing behind.
TEST_F(PosixFolderTest, UnnamedFileGetsATemporaryNameAndIsRenamed) {
  HostStatus status;
  const FileHandle file = files.CreateUnnamedAt(handle, 0600, status);
  ASSERT_FALSE(status.failed()) << status.message;
  EXPECT_EQ(files.Write(file, "NEW", status), 3u);
  EXPECT_TRUE(Names().empty());
  // The lock belongs to the open file and needs no name, so it can be held before anyone could
  // find the file in the folder.
  EXPECT_TRUE(files.TryLock(file, status));
  std::string name;
  // `name` is filled in by the call: the caller gives the prefix and learns which name was taken.
  files.LinkUnnamedAt(file, handle, kTempFilePrefix, name, status);
  EXPECT_TRUE(IsTempFileName(name)) << name;
  EXPECT_EQ(Names(), std::set<std::string>{name});
  EXPECT_TRUE(SameFile(files.InspectOpen(file, status),
                       files.InspectAt(handle, name, LinkUse::kNoFollow, status)));
  files.RenameAt(handle, name, "DATA.POW", status);
  // The rename is a change to the folder, so it is the folder that must be synced for the new name
  // to outlast a crash.
  files.SyncFolder(handle, status);
  files.SyncFileSystem(handle, status);
  files.Close(file, status);
  EXPECT_FALSE(status.failed()) << status.message;
  EXPECT_EQ(ContentsOf("DATA.POW"), "NEW");
  EXPECT_EQ(fs::status(Path("DATA.POW")).permissions(), fs::perms(0600));
}

TEST_F(PosixFolderTest, NamedTemporaryFileIsLockedByOneOpenFileOnly) {
  HostStatus status;
  std::string name;
  const FileHandle first = files.CreateNamedTempAt(handle, 0600, name, status);
  EXPECT_TRUE(IsTempFileName(name)) << name;
  const FileHandle second =
      files.OpenAt(handle, name, OpenPurpose::kRead, LinkUse::kNoFollow, status);
  EXPECT_TRUE(files.TryLock(first, status));
  // A lock held elsewhere is answered with false and leaves the status clean. Two opens compete
  // even within one process, because the lock goes with the open file and not with the process.
  EXPECT_FALSE(files.TryLock(second, status));
  files.Close(first, status);
  // Closing the first handle gave up its lock, with no separate unlock call.
  EXPECT_TRUE(files.TryLock(second, status));
  files.RemoveAt(handle, name, status);
  files.Close(second, status);
  EXPECT_FALSE(status.failed()) << status.message;
  EXPECT_TRUE(Names().empty());
}

// The access and owner answers are the kernel's: root may write a 0444 file, another user may
// neither write a root file nor give a new file root's ownership.
TEST_F(PosixFolderTest, AccessAndOwnerAnswersForRootAndAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  MakeFile("locked", "x");
  fs::permissions(Path("locked"), fs::perms(0444));
  // The folder was made with mode 0700; the other user needs to enter it and create a file there.
  fs::permissions(folder, fs::perms(01777));
  EXPECT_EQ(Outcome([&](HostStatus& s) { files.CheckWritable(handle, "locked", s); }), "ok");
  // The user is changed in a child, so the test process stays root. A failed expectation there
  // would not reach the parent, so the exit code names the step: 90 for changing user, 91 for the
  // write check, 92 for creating the file and 93 for the owner.
  const pid_t child = fork();
  if (child == 0) {
    // The group must go first, since the right to change it is lost with the user. _exit leaves
    // without running the fixture's clean-up, which belongs to the parent.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(90);
    HostStatus refused;
    files.CheckWritable(handle, "locked", refused);
    if (refused.system_failure != 5u) _exit(91);
    HostStatus created;
    const FileHandle file = files.CreateUnnamedAt(handle, 0600, created);
    if (created.failed()) _exit(92);
    HostStatus given;
    // The child owns the file it has just made, yet an ordinary user may not give a file away, so
    // the answer must be 5.
    files.SetOwner(file, 0, 0, given);
    _exit(given.system_failure == 5u ? 0 : 93);
  }
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  EXPECT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
}

// /proc/self/fd/N leads to "pipe:[...]", which no walk can follow as a path: the kernel opens it.
TEST_F(PosixFileSystemTest, ALinkOnlyTheKernelCanFollowIsOpenedThroughIt) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  HostStatus status;
  const WalkedName walked = WalkHostPath(files, "/proc/self/fd/" + std::to_string(ends[1]), status);
  ASSERT_FALSE(status.failed()) << status.message;
  EXPECT_TRUE(walked.through_kernel);
  EXPECT_EQ(walked.found.kind, FileKind::kFifo);
  // The leaf is still the link itself, so the open has to follow it. This gives a second
  // descriptor for the pipe's writing end, closed apart from ends[1].
  const FileHandle out = files.OpenAt(walked.folder->handle(), walked.leaf, OpenPurpose::kWrite,
                                      LinkUse::kFollow, status);
  EXPECT_EQ(files.Write(out, "X", status), 1u);
  files.Close(out, status);
  char byte = 0;
  // The byte arriving at the reading end shows that the open reached this very pipe.
  EXPECT_EQ(::read(ends[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'X');
  ::close(ends[0]);
  ::close(ends[1]);
}

// --- Channels on the host ---

class PosixChannelsTest : public PosixFileSystemTest {
 protected:
  // The base constructor has set both drives before the table is given the environment, and the
  // table is destroyed before the folder is removed.
  ChannelTable table{files, environment};
};

TEST_F(PosixChannelsTest, WriteCloseAndReadBack) {
  // The name is given in small letters, yet the new file is listed below as OUT.POW.
  table.Open('O', 1, "t:out.pow");
  table.Output(1).Write(" 60 \r\n");
  table.Output(1).Write("U\r\n");
  EXPECT_TRUE(Names().empty());  // the new file has no name until the close
  table.CloseAll();
  EXPECT_EQ(Names(), std::set<std::string>{"OUT.POW"});
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The final mode is what a plainly created file would get: with a umask of 022, 0666 becomes
  // 0644.
  EXPECT_EQ(fs::status(Path("OUT.POW")).permissions(), fs::perms(0666 & ~mask));
  table.Open('I', 1, "T:OUT.POW");
  EXPECT_EQ(table.Input(1).Available(), " 60 \r\nU\r\n");
  table.CloseAll();
}

// A new file named over an old one takes its permissions but never its set-ID bits.
TEST_F(PosixChannelsTest, ReplacingKeepsTheModeAndMakesANewFile) {
  MakeFile("DATA.POW", "OLD");
  fs::permissions(Path("DATA.POW"), fs::perms(04750));
  struct stat before {};
  ::stat(Path("DATA.POW").c_str(), &before);
  table.Open('O', 1, "T:DATA.POW");
  table.Output(1).Write("NEW");
  // Until the close, the old file keeps its name and contents, and a reader sees nothing of the
  // new text.
  EXPECT_EQ(ContentsOf("DATA.POW"), "OLD");
  table.CloseAll();
  struct stat after {};
  ::stat(Path("DATA.POW").c_str(), &after);
  EXPECT_EQ(ContentsOf("DATA.POW"), "NEW");
  // Of 04750 the permission bits 0750 stay, and the leading 4, the set-user-ID bit, is dropped.
  EXPECT_EQ(after.st_mode & 07777, 0750u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // Another inode number shows that a new file took over the name, rather than the old one being
  // rewritten.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(Names(), std::set<std::string>{"DATA.POW"});
}

TEST_F(PosixChannelsTest, LinkTargetIsReplacedAndTheLinkKept) {
  fs::create_directory(Path("store"));
  MakeFile("store/real.pow", "OLD");
  // The target is relative to the folder that holds the link, so it leads into "store".
  fs::create_symlink("store/real.pow", Path("link.pow"));
  table.Open('O', 1, "T:LINK.POW");
  table.Output(1).Write("NEW");
  table.CloseAll();
  EXPECT_TRUE(fs::is_symlink(Path("link.pow")));
  EXPECT_EQ(ContentsOf("store/real.pow"), "NEW");
  // The replacement happens in the target's folder, and no temporary name is left there or beside
  // the link.
  EXPECT_EQ(Names("/store"), std::set<std::string>{"real.pow"});
  EXPECT_EQ(Names(), (std::set<std::string>{"link.pow", "store"}));
}

TEST_F(PosixChannelsTest, DevicesAndMissingNames) {
  table.Open('O', 1, "D:FULL");
  // The full device is reported by the write itself, without waiting for the close.
  EXPECT_EQ(RaisedCode([&] { table.Output(1).Write("X"); }), 61);
  table.Open('O', 2, "D:NULL");
  table.Output(2).Write("X");
  // This also closes channel 1 after its failed write, and must not raise the failure a second
  // time.
  table.CloseAll();
  EXPECT_EQ(RaisedCode([&] { table.Open('I', 1, "T:MISSING.POW"); }), 53);
  EXPECT_EQ(RaisedCode([&] { table.Open('I', 1, "T:NODIR\\X.POW"); }), 76);
  // A missing folder gives 76 for output as for input, while 53 above is for a file missing from a
  // folder that exists.
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, "T:NODIR\\X.POW"); }), 76);
  // The refused opens must leave no file behind, and the device channels none either.
  EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace powconv
