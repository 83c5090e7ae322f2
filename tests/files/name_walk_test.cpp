/*
 * Resolves paths in a fake file system and checks the folder and leaf where each walk ends, or the
 * failure it reports. The fixture lays out a small tree and a caller, and Walked turns a result
 * into one string so that successes and refusals can stand in the same tables. Tests add links
 * with chosen owners and folders with chosen modes before walking. The last two tests call the
 * walk from a given root and the opening of a walked name directly.
 */
#include "files/name_walk.h"

#include <gtest/gtest.h>

#include "fakes/fake_file_system.h"

namespace powconv {
namespace {

constexpr std::uint32_t kCaller = 1000;
constexpr std::uint32_t kStranger = 2000;

class NameWalkTest : public ::testing::Test {
 protected:
  NameWalkTest() {
    files.AddFile("/safe/target.pow", "T");
    files.AddFolder("/safe/sub");
    files.AddFolder("/tmp");
    files.SetModeOfEntry("/tmp", 01777);
    // Owner 0 is not the caller, so a link of owner 0 here passes only for being the folder
    // owner's.
    files.SetOwnerOfEntry("/tmp", 0, 0);
    files.SetCaller({kCaller, {kCaller}});
  }

  // Where `path` ends, as "folder|leaf", or "failure N: words".
  std::string Walked(const std::string& path) {
    HostStatus status;
    const WalkedName walked = WalkHostPath(files, path, status);
    if (status.failed()) {
      return "failure " + std::to_string(*status.system_failure) + ": " + status.message;
    }
    // The walked name holds its folder open, so the handle is turned into a path before `walked`
    // goes out of scope.
    return files.PathOf(walked.folder->handle()) + "|" + walked.leaf;
  }

  void AddLink(const std::string& path, const std::string& target, std::uint32_t owner) {
    files.AddSymlink(path, target);
    files.SetOwnerOfEntry(path, owner, owner);
  }

  FakeFileSystem files;
};

// A host whose folders' access lists are not judged (Windows) treats every folder as shared, and
// trusts the owners it names besides the caller and the folder's owner.
TEST_F(NameWalkTest, AHostMayShareEveryFolderAndTrustMoreOwners) {
  constexpr std::uint32_t kAdministrators = 544;
  CallerIdentity caller{kCaller, {kCaller}};
  // Mode 0755 lets no stranger write, so without this flag even the link of owner 3000 would be
  // followed.
  caller.every_folder_shared = true;
  caller.trusted_owners = {kAdministrators};
  files.SetCaller(caller);
  files.AddFolder("/plain");
  files.SetOwnerOfEntry("/plain", kStranger, kStranger);
  files.SetModeOfEntry("/plain", 0755);
  AddLink("/plain/admins", "/safe/target.pow", kAdministrators);
  AddLink("/plain/owners", "/safe/target.pow", kStranger);  // the folder's owner
  AddLink("/plain/mine", "/safe/target.pow", kCaller);
  AddLink("/plain/others", "/safe/target.pow", 3000);
  for (const char* trusted : {"/plain/admins", "/plain/owners", "/plain/mine"}) {
    EXPECT_EQ(Walked(trusted), "/safe|target.pow") << trusted;
  }
  EXPECT_EQ(Walked("/plain/others"), "failure 5: not following a link owned by another user");
}

// A component the host refuses by name is refused before anything is looked up in its folder.
TEST_F(NameWalkTest, NamesTheHostRefusesAreNeverLookedUp) {
  files.SetRefusedNames({"CON.POW", "AUX"});
  // The file exists, so a lookup would succeed; only a refusal by name gives failure 3 here.
  files.AddFile("/safe/CON.POW", "planted");
  for (const char* path : {"/safe/CON.POW", "/safe/AUX/x.pow"}) {
    EXPECT_EQ(Walked(path), "failure 3: " + std::string(kNameReservedByHost)) << path;
  }
  EXPECT_EQ(Walked("/safe/target.pow"), "/safe|target.pow");
}

TEST_F(NameWalkTest, LinksFollowTheProtectedSymlinksRule) {
  const std::string refused = "failure 5: not following a link owned by another user";
  files.AddFolder("/open");
  files.SetModeOfEntry("/open", 0777);  // world-writable but not sticky
  files.AddFolder("/shared");
  files.SetModeOfEntry("/shared", 01770);  // sticky, but others may not write
  // With the caller as owner, the stranger's link below is not the folder owner's; it passes only
  // because others may not write here.
  files.SetOwnerOfEntry("/shared", kCaller, kCaller);
  AddLink("/tmp/mine", "/safe/target.pow", kCaller);
  AddLink("/tmp/roots", "/safe/target.pow", 0);  // the folder's owner
  AddLink("/tmp/theirs", "/safe/target.pow", kStranger);
  AddLink("/tmp/theirdir", "/safe/sub", kStranger);
  AddLink("/open/theirs", "/safe/target.pow", kStranger);
  AddLink("/shared/theirs", "/safe/target.pow", kStranger);
  // A relative target starts from the folder holding the link: /safe, down to sub, back up, then
  // target.pow.
  AddLink("/safe/relative", "sub/../target.pow", kStranger);
  // A missing last component is a valid end, as in /tmp/none.pow, while a missing folder before it
  // is a failure.
  const std::pair<const char*, std::string> cases[] = {
      {"/tmp/mine", "/safe|target.pow"},
      {"/tmp/roots", "/safe|target.pow"},
      {"/tmp/theirs", refused},
      {"/tmp/theirdir/new.pow", refused},  // on the way, too
      {"/open/theirs", "/safe|target.pow"},
      {"/shared/theirs", "/safe|target.pow"},
      {"/safe/relative", "/safe|target.pow"},
      {"/tmp/none.pow", "/tmp|none.pow"},
      {"/safe/none/x.pow", "failure 3: No such file or directory"},
      {"/safe/target.pow/x", "failure 3: Not a directory"},
      {"/safe/sub/../sub/./../target.pow", "/safe|target.pow"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(Walked(path), expected) << path;
  EXPECT_EQ(files.OpenFolderCount(), 0u);  // every folder of the walks is closed again
}

TEST_F(NameWalkTest, DanglingLinkEndsAtItsTargetAndLoopsEnd) {
  AddLink("/safe/dangling", "sub/new.pow", kCaller);
  // The two links name each other, so the walk can end only by giving up.
  AddLink("/safe/a", "b", kCaller);
  AddLink("/safe/b", "a", kCaller);
  EXPECT_EQ(Walked("/safe/dangling"), "/safe/sub|new.pow");
  EXPECT_EQ(Walked("/safe/a"), "failure 3: Too many levels of symbolic links");
}

TEST_F(NameWalkTest, ARootThatConfinesDotDotKeepsTypedComponentsInside) {
  files.AddFile("/drive/in.pow", "");
  AddLink("/drive/out", "../safe", kCaller);
  HostStatus status;
  const WalkRoot root{OpenStartFolder(files, "/drive", status), true};
  const auto walk = [&](std::vector<std::string> components) {
    const WalkedName walked = WalkName(files, root, components, ExactComponent, status);
    return files.PathOf(walked.folder->handle()) + "|" + walked.leaf;
  };
  // Each ".." at the root stays there, so in.pow is looked for in /drive and not in /.
  EXPECT_EQ(walk({"..", "..", "in.pow"}), "/drive|in.pow");
  EXPECT_EQ(walk({".."}), "/drive|.");
  // The ".." inside the link's target ../safe is not held back, unlike a typed one.
  EXPECT_EQ(walk({"out", "target.pow"}), "/safe|target.pow");  // a link goes where it leads
  EXPECT_FALSE(status.failed()) << status.message;
}

TEST_F(NameWalkTest, InputOpensWithoutFollowingAndKnowsItsFile) {
  HostStatus status;
  OpenedInput input =
      OpenWalkedForReading(files, WalkHostPath(files, "/safe/target.pow", status), status);
  ASSERT_FALSE(status.failed()) << status.message;
  EXPECT_TRUE(SameFile(input.identity, files.InfoOf("/safe/target.pow")));
  EXPECT_EQ(input.where.leaf, "target.pow");
  const auto refusal = [&](const std::string& path) {
    HostStatus refused;
    OpenWalkedForReading(files, WalkHostPath(files, path, refused), refused);
    // An unexpected success yields 0, which matches neither expected number.
    return refused.system_failure.value_or(0);
  };
  // The walk accepts a missing leaf, so this failure comes from the opening.
  EXPECT_EQ(refusal("/safe/none.pow"), 2u);
  EXPECT_EQ(refusal("/safe/sub"), 5u);
  input.file.Close();
  EXPECT_EQ(files.OpenFileCount(), 0u);
}

}  // namespace
}  // namespace powconv
