/*
 * Checks how DOS names, with drive letters, backslashes and short aliases, are walked to host
 * folders and leaves. Most tests share one fixture: a fake file system holding a small tree, and a
 * fake environment whose variables map drives to host folders. Walk resolves a single name and
 * Search lists a pattern, and both report trouble through a HostStatus. Several tests change the
 * tree or the mappings after the HostNames object exists, so it has to see such changes at its
 * next call.
 */
#include "files/host_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fakes/fake_environment.h"
#include "fakes/fake_file_system.h"

namespace powconv {
namespace {

// Holds the tree and mappings that the tests below build on. Drive C is unmapped here, so its root
// is the host's "/" and its current folder is the working folder, /home/op. Adding an entry to the
// constructor also changes the full listings that the Search tests expect.
class HostNamesTest : public ::testing::Test {
 protected:
  HostNamesTest() {
    files.SetWorkingFolder("/home/op");
    files.AddFile("/home/op/data.pow", "");
    files.AddFile("/home/op/Mixed.Pow", "");
    // These two differ in case alone, so they cannot both be listed as TWICE.POW: the upper-case
    // file keeps that name and the other is reached as TWICE~1.POW.
    files.AddFile("/home/op/TWICE.POW", "");
    files.AddFile("/home/op/twice.pow", "");
    // Too long for eight characters and an extension, so it is listed under the alias
    // LONGFI~1.POW.
    files.AddFile("/home/op/longfilename.pow", "");
    files.AddFile("/home/op/Long Folder/x.pow", "");
    files.AddFile("/Data/Sub/x.pow", "");
    files.AddFolder("/media/floppy/data");
    environment.Set("POWCONV_DRIVE_B", "/media/floppy");
    environment.Set("POWCONV_DRIVE_E", "");
  }

  // The folder and leaf `name` walks to, or "failure N" for a refused mapping.
  std::string Mapped(std::string_view name) {
    HostStatus status;
    const WalkedName walked = names.Walk(name, status);
    // Tested before the folder is touched, so walked.folder is dereferenced only when no system
    // failure was reported.
    if (status.system_failure) return "failure " + std::to_string(*status.system_failure);
    const std::string folder = files.PathOf(walked.folder->handle());
    // The root's path already ends in "/", so it is dropped before joining: "/" and "x" give "/x",
    // not "//x".
    return (folder == "/" ? "" : folder) + "/" + walked.leaf;
  }

  // The order of these members matters: names is built from the other two, and members are
  // constructed in the order of their declaration.
  FakeFileSystem files;
  FakeEnvironment environment;
  HostNames names{files, environment};
};

TEST_F(HostNamesTest, NamesBecomeHostPaths) {
  // Both kinds of slash separate, doubled ones count once and a trailing one is dropped. In
  // "B:\\..\\..\\DATA\\..\\..\\DATA" the first two ".." stay at /media/floppy, DATA goes down, the
  // next ".." comes back, the last one stays again, and the final DATA is the leaf, found as data.
  const std::pair<const char*, const char*> cases[] = {
      {"NAME", "/home/op/NAME"},
      {"C:NAME", "/home/op/NAME"},
      {"DATA.POW", "/home/op/data.pow"},  // found regardless of case
      {"MIXED.POW", "/home/op/Mixed.Pow"},
      {"TWICE.POW", "/home/op/TWICE.POW"},  // the exact match first
      {"C:\\DATA\\SUB\\X.POW", "/Data/Sub/x.pow"},
      {"/DATA/SUB/X.POW", "/Data/Sub/x.pow"},
      {"\\DATA\\NEW.POW", "/Data/NEW.POW"},  // a missing leaf stays as given
      {"\\DATA\\NEW\\Y.POW", "failure 3"},   // a missing folder on the way
      {"\\\\DATA//SUB\\", "/Data/Sub"},
      {"..\\OP\\DATA.POW", "/home/op/data.pow"},
      {"\\..\\DATA\\SUB", "/Data/Sub"},
      {"TWICE~1.POW", "/home/op/twice.pow"},  // by alias
      {"LONGFI~1.POW", "/home/op/longfilename.pow"},
      {"LONGFILENAME.POW", "/home/op/longfilename.pow"},  // by host name, typed whole
      {"LONGFO~1\\X.POW", "/home/op/Long Folder/x.pow"},
      {"LONGFO~2\\X.POW", "failure 3"},
      {"B:NAME", "/media/floppy/NAME"},
      {"B:\\NAME", "/media/floppy/NAME"},
      {"b:DATA\\Z", "/media/floppy/data/Z"},
      {"B:..\\NAME", "/media/floppy/NAME"},  // ".." stays at a drive's root
      {"B:\\..\\..\\DATA\\..\\..\\DATA", "/media/floppy/data"},
      {"B:..", "/media/floppy/."},
      {"D:NAME", "failure 3"},  // not mapped
      {"E:NAME", "failure 3"},  // mapped to the empty text
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(Mapped(name), path) << name;
}

TEST_F(HostNamesTest, MappedDriveCReplacesTheHost) {
  // The mapping takes the place of both the root and the current folder of drive C: "\\DATA" no
  // longer starts at "/", nor "NAME" at /home/op.
  environment.Set("POWCONV_DRIVE_C", "/media/floppy");
  EXPECT_EQ(Mapped("\\DATA"), "/media/floppy/data");
  EXPECT_EQ(Mapped("\\DATA\\"), "/media/floppy/data");
  EXPECT_EQ(Mapped("NAME"), "/media/floppy/NAME");
}

TEST_F(HostNamesTest, DeviceFailureWhileLookingUpIsReported) {
  // The disk has data.pow, not DATA.POW, so the walk has to list the folder to find it. The first
  // listing fails with device code 2, which must come back as a device failure and not pass for a
  // missing file.
  files.FailAt(FsCall::kListFolderAt, 1, InjectedFault::Device(2));
  HostStatus status;
  names.Walk("DATA.POW", status);
  EXPECT_EQ(status.device_failure, 2);
}

TEST_F(HostNamesTest, SearchWalksToItsFolderAndMatchesShortNames) {
  files.AddFolder("/home/op/Long Folder/Deeper");
  // The expected order is the byte order of the host names, not of the names shown: Mixed.Pow and
  // TWICE.POW come before data.pow because capitals sort before small letters. A pattern that
  // matches nothing is failure 2, a folder or drive that cannot be reached is failure 3.
  const std::pair<const char*, const char*> cases[] = {
      {"*.*", "./ ../ LONGFO~1/ MIXED.POW TWICE.POW DATA.POW LONGFI~1.POW TWICE~1.POW"},
      {"TWICE*.POW", "TWICE.POW TWICE~1.POW"},
      {"LONGFO~1\\*.*", "./ ../ DEEPER/ X.POW"},
      {"\\*.*", "DATA/ HOME/ MEDIA/"},  // drive C's root: no "." and ".."
      {"..\\..\\*.*", "DATA/ HOME/ MEDIA/"},
      {"B:*.*", "DATA/"},
      {"B:\\..\\*.*", "DATA/"},
      {"B:DATA\\*.*", "./ ../"},
      {"B:DATA\\..\\*.*", "DATA/"},
      {"*.XYZ", "failure 2"},
      {"NOWHERE\\*.*", "failure 3"},
      {"Q:*.*", "failure 3"},
  };
  for (const auto& [pattern, listed] : cases) {
    // A fresh status for each pattern, so that one row's failure cannot show up in the next.
    HostStatus status;
    std::string found;
    for (const DirectoryEntry& entry : names.Search(pattern, status)) {
      found += (found.empty() ? "" : " ") + entry.name + (entry.is_directory ? "/" : "");
    }
    if (status.failed()) found = "failure " + std::to_string(*status.system_failure);
    EXPECT_EQ(found, listed) << pattern;
  }
  // Counted after all rows, so a search that fails must close the folders it opened just as one
  // that succeeds.
  EXPECT_EQ(files.OpenFolderCount(), 0u);
}

// Every file the listing shows is found again by its cell's name, and each by its own.
TEST_F(HostNamesTest, EveryListedNameWalksToItsOwnFile) {
  // The names are chosen to compete: three spellings of DATA.POW, a real file called LONGFI~1.POW
  // beside a long name that would want that alias, and names with several points, spaces or bytes
  // outside ASCII.
  const std::set<std::string> names_on_disk = {"DATA.POW",
                                               "data.pow",
                                               "Data.Pow",
                                               "LONGFI~1.POW",
                                               "longfilename.pow",
                                               "longfilename.txt",
                                               "a.b.c.pow",
                                               "abc.",
                                               "x.powx",
                                               "odd name+1.txt",
                                               "\xC3\xA9t\xC3\xA9.pow",
                                               "README",
                                               "readme",
                                               ".hidden"};
  for (const std::string& name : names_on_disk) files.AddFile("/drive/" + name, name);
  environment.Set("POWCONV_DRIVE_D", "/drive");
  HostStatus status;
  std::set<std::string> loaded;
  for (const DirectoryEntry& cell : names.Search("D:*.*", status)) {
    // D is mapped and so starts at its root, where no "." or ".." is listed; hence each cell must
    // walk to a regular file.
    const WalkedName walked = names.Walk("D:" + cell.name, status);
    EXPECT_EQ(walked.found.kind, FileKind::kRegular) << cell.name;
    // The leaf is the host's spelling, so insert returns false when two listed names lead to the
    // same file.
    EXPECT_TRUE(loaded.insert(walked.leaf).second) << cell.name << " loads " << walked.leaf;
  }
  EXPECT_FALSE(status.failed()) << status.message;
  std::set<std::string> listed = names_on_disk;
  listed.erase(".hidden");
  // Equal sets mean that no file but the hidden one is left out of the listing or hidden behind
  // another's name.
  EXPECT_EQ(loaded, listed);
}

// Whether ".." stands at the drive's root is the folder's identity, however the walk came there.
TEST_F(HostNamesTest, DotDotStaysAtADrivesRootAlsoAfterALinkInsideIt) {
  files.AddSymlink("/media/floppy/HERE", ".");
  files.AddSymlink("/media/floppy/data/UP", "..");
  // In "B:DATA\\UP\\..\\..\\NAME" the link UP already leads back to /media/floppy, so both ".."
  // stay there. A walk that merely counted components would think itself two folders deep and
  // climb to /media.
  const std::pair<const char*, const char*> cases[] = {
      {"B:HERE\\..\\NAME", "/media/floppy/NAME"},
      {"B:HERE\\HERE\\..", "/media/floppy/."},
      {"B:DATA\\UP\\..\\..\\NAME", "/media/floppy/NAME"},
      {"B:DATA\\UP\\DATA\\..\\NAME", "/media/floppy/NAME"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(Mapped(name), path) << name;
  HostStatus status;
  std::vector<std::string> listed;
  for (const DirectoryEntry& entry : names.Search("B:HERE\\..\\*.*", status)) {
    listed.push_back(entry.name);
  }
  EXPECT_FALSE(status.failed()) << status.message;
  // HERE comes first because the folder shown as DATA is data on the host, which sorts after
  // capitals.
  EXPECT_EQ(listed, (std::vector<std::string>{"HERE", "DATA"}));  // B's root, no "." or ".."
}

// A point with nothing after it is a blank extension: "DATA." is the file DATA, old or new.
TEST_F(HostNamesTest, ATypedBlankExtensionNamesTheNameWithoutIt) {
  // The fixture has a folder data in the same place, so "B:data." ending at DATA shows that the
  // typed case does not decide between them. "A.B." keeps its last point, since another point
  // stands before it.
  files.AddFile("/media/floppy/DATA", "");
  const std::pair<const char*, const char*> cases[] = {
      {"B:DATA.", "/media/floppy/DATA"},
      {"B:data.", "/media/floppy/DATA"},
      {"B:NEW.", "/media/floppy/NEW"},
      {"B:A.B.", "/media/floppy/A.B."},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(Mapped(name), path) << name;
}

// A drive mapped to a name that is no folder is a drive without a folder, with the way out.
TEST_F(HostNamesTest, ADriveMappedToNoFolderIsFailureThreeWithItsWords) {
  environment.Set("POWCONV_DRIVE_F", "/nowhere");
  environment.Set("POWCONV_DRIVE_G", "/home/op/data.pow");
  // One folder does not exist and the other is a regular file; Walk and Search must report both
  // alike.
  for (const auto& [drive, folder] : {std::pair{'F', "/nowhere"}, {'G', "/home/op/data.pow"}}) {
    for (const bool search : {false, true}) {
      HostStatus status;
      const std::string name = std::string(1, drive) + (search ? ":*.*" : ":NAME");
      if (search) {
        names.Search(name, status);
      } else {
        names.Walk(name, status);
      }
      EXPECT_EQ(status.system_failure, 3u) << name;
      // The message is also read back by UnmappedDriveOf below, so its wording and that parser
      // have to change together.
      EXPECT_EQ(status.message, MappedToNoFolderMessage(drive, folder)) << name;
      const std::optional<UnmappedDrive> unmapped = UnmappedDriveOf(status.message);
      // Stops the test here when nothing was parsed, because the next lines dereference the
      // result.
      ASSERT_TRUE(unmapped) << name;
      EXPECT_EQ(unmapped->drive, drive);
      EXPECT_EQ(unmapped->mapped_to, folder);
    }
  }
  EXPECT_EQ(MappedToNoFolderMessage('F', "/x"), "drive F: is mapped to /x, which is not a folder");
  EXPECT_EQ(UnmappedDriveOf("drive Q: is not mapped")->mapped_to, std::nullopt);
  // A sentence cut off before the folder must not parse as a drive, nor may an ordinary system
  // message.
  EXPECT_EQ(UnmappedDriveOf("drive Q: is mapped to"), std::nullopt);
  EXPECT_EQ(UnmappedDriveOf("No such file or directory"), std::nullopt);
}

TEST_F(HostNamesTest, DriveFolders) {
  HostStatus status;
  EXPECT_EQ(names.DriveFolder('b', status), "/media/floppy");
  EXPECT_EQ(names.DriveFolder('C', status), "/home/op");
  // Checked before the call for Q, which puts its failure into the same status.
  EXPECT_FALSE(status.failed());
  names.DriveFolder('Q', status);
  EXPECT_EQ(status.system_failure, 3u);
}

// A host with drives of its own (Windows): each has its root and current folder, a name without
// a drive is on the current one, and a mapping still wins.
TEST_F(HostNamesTest, TheHostsOwnDrives) {
  files.AddFolder("/vol/d/work");
  files.AddFile("/vol/d/work/here.pow", "");
  files.AddFile("/vol/d/top.pow", "");
  // Each drive is given as its root and then its current folder, and the last argument is the
  // current drive. So "HERE.POW" starts in /vol/d/work, while "\\TOP.POW" starts at /vol/d.
  files.SetHostDrives({{'C', {"/", "/home/op"}}, {'D', {"/vol/d", "/vol/d/work"}}}, 'D');
  const std::pair<const char*, const char*> cases[] = {
      {"HERE.POW", "/vol/d/work/here.pow"},
      {"\\TOP.POW", "/vol/d/top.pow"},
      {"D:HERE.POW", "/vol/d/work/here.pow"},
      {"C:DATA.POW", "/home/op/data.pow"},
      {"B:DATA\\X.POW", "/media/floppy/data/X.POW"},  // mapped
      {"F:X.POW", "failure 3"},                      // no such drive
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(Mapped(name), path) << name;
  EXPECT_EQ(names.DriveOf("*.POW"), 'D');
  EXPECT_EQ(names.DriveOf("c:*.POW"), 'C');
  // "DATA." is on the list and "CON." is not, so the last two checks hold only if the final point
  // is taken off before the host is asked: DATA is allowed, CON refused.
  files.SetRefusedNames({"CON.POW", "CON", "DATA."});
  EXPECT_TRUE(names.RefusesAnyComponent("D:\\CON.POW"));
  EXPECT_FALSE(names.RefusesAnyComponent("DATA.POW"));
  // The host judges a typed name as DOS reads it: "DATA." is DATA, "CON." the device CON.
  EXPECT_FALSE(names.RefusesAnyComponent("DATA."));
  EXPECT_TRUE(names.RefusesAnyComponent("CON."));
}

// Kind and number together pick the variable: printer 2 reads POWCONV_LPT2 and serial port 1 reads
// POWCONV_COM1. Printer 1 has no variable set, and the path for printer 2 must not be given in its
// place.
TEST(ReservedDeviceTest, DevicePathsComeFromTheEnvironment) {
  FakeFileSystem files;
  FakeEnvironment environment;
  environment.Set("POWCONV_LPT2", "/dev/usb/lp0");
  environment.Set("POWCONV_COM1", "/dev/ttyS0");
  const HostNames names(files, environment);
  EXPECT_EQ(names.DevicePath({DeviceKind::kPrinter, 2}), "/dev/usb/lp0");
  EXPECT_EQ(names.DevicePath({DeviceKind::kSerial, 1}), "/dev/ttyS0");
  EXPECT_EQ(names.DevicePath({DeviceKind::kPrinter, 1}), "");
}

}  // namespace
}  // namespace powconv
