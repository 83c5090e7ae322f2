#include "textio/directory_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_environment.h"
#include "fakes/fake_file_system.h"
#include "fakes/raised_code.h"
#include "fakes/scripted_terminal.h"
#include "textio/console.h"

namespace powconv {
namespace {

TEST(ListingEntryTest, CellsOfEighteenColumns) {
  // Literal rows: g++ 12 at -O2 takes the cleanup of a stack array of std::string for a read of
  // uninitialised memory.
  struct Case {
    const char* name;
    bool is_directory;
    const char* cell;
  };
  constexpr Case kCases[] = {
      {"DATA.POW", false, "DATA    .POW      "},
      {"README", false, "README            "},
      {"A.B", false, "A       .B        "},
      {"OLD", true, "OLD         <DIR> "},
      {".", true, "        .   <DIR> "},
      {"..", true, "        .   <DIR> "},  // the second point ends the extension part
      {"LONGFILENAME.HTML", false, "LONGFILE.HTM      "},
      {"A.TAR.GZ", false, "A       .TAR      "},
      {"NAME.", false, "NAME    .         "},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ListingEntry({c.name, c.is_directory}), c.cell) << c.name;
  }
}

TEST(ListingEntryTest, PatternCompletion) {
  EXPECT_EQ(CompleteSearchPattern("B:"), "B:*.*");
  EXPECT_EQ(CompleteSearchPattern("B:\\DATA\\"), "B:\\DATA\\*.*");
  EXPECT_EQ(CompleteSearchPattern("*.POW"), "*.POW");
  EXPECT_EQ(CompleteSearchPattern("DATA/"), "DATA/*.*");
  EXPECT_EQ(CompleteSearchPattern(std::string(300, 'A')), std::string(255, 'A'));
  EXPECT_EQ(CompleteSearchPattern(std::string(254, 'A') + "B:"), std::string(254, 'A') + "B");
}

class ListFilesTest : public ::testing::Test {
 protected:
  ListFilesTest() {
    ResetFailures();
    files.SetWorkingFolder("/data");
    files.AddFolder("/data");
  }

  void AddFiles(std::initializer_list<const char*> names) {
    for (const char* name : names) files.AddFile(std::string("/data/") + name, "x");
  }

  ErrorCodeValue List(std::string_view pattern) {
    return RaisedCode([&] { ListFiles(console, files, names, pattern); });
  }

  std::string Row(int row) const {
    std::string text = console.RowText(row);
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  FakeFileSystem files;
  FakeEnvironment environment;
  HostNames names{files, environment};
  ScriptedTerminal terminal;
  Console console{terminal};
};

TEST_F(ListFilesTest, FourCellsToARowThenTheFreeSpace) {
  AddFiles({"A.POW", "B.POW", "C.POW", "D.POW", "E.POW", "NOTE.TXT"});
  files.AddFolder("/data/OLD.POW");
  files.AddFile("/data/.HIDDEN.POW", "x");
  ASSERT_EQ(List("*.POW"), 0);
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(console.RowText(1).substr(0, 72),
            "A       .POW      B       .POW      C       .POW      D       .POW      ");
  EXPECT_EQ(Row(2), "E       .POW      OLD     .POW<DIR>");
  EXPECT_EQ(Row(3), " 362496 Bytes free");
  EXPECT_EQ(console.ScreenRow(), 4);
  EXPECT_EQ(console.ScreenColumn(), 0);
}

TEST_F(ListFilesTest, AFullRowIsFollowedDirectlyByTheFreeSpaceLine) {
  AddFiles({"A.POW", "B.POW", "C.POW", "D.POW"});
  ASSERT_EQ(List("*.POW"), 0);
  EXPECT_EQ(Row(1).size(), 66u);  // the last cell's trailing blanks trimmed
  EXPECT_EQ(Row(2), " 362496 Bytes free");
}

TEST_F(ListFilesTest, ADriveAloneListsEverythingOnItsRoot) {
  files.AddFile("/b/one", "x");
  files.AddFile("/b/two.x", "x");
  environment.Set("POWCONV_DRIVE_B", "/b");
  files.SetFreeSpace(3'000'000'000);
  ASSERT_EQ(List("b:"), 0);
  EXPECT_EQ(Row(1), "ONE               TWO     .X");  // a root has no "." and ".."
  EXPECT_EQ(Row(2), " 3000000000 Bytes free");        // all of it, not its low 32 bits
}

// The cells of one folder's names (fitting, long, several points, no extension, hidden, letter
// case, odd bytes) for the patterns an operator types.
TEST_F(ListFilesTest, CellsShowShortNamesMatchedInTheShortForm) {
  AddFiles({"DATA.POW", "data2.pow", "AB.POW", "ABC.POW", "X.P", "README", "longfilename.pow",
            "a.b.c.pow", ".hidden.pow", "data.pow", "odd name+1.txt"});
  const std::pair<const char*, const char*> cases[] = {
      {"DATA?.POW", "DATA    .POW      DATA2   .POW"},
      {"???.POW", "AB      .POW      ABC     .POW"},
      {"LONG*.*", "LONGFI~1.POW"},
      {"ABC~1.*", "ABC~1   .POW"},   // a.b.c.pow
      {"DATA~?.*", "DATA~1  .POW"},  // data.pow, beside DATA.POW
      {"*.", "        .   <DIR>         .   <DIR> README"},
      {"*.P?", "X       .P"},
      {"*.T*", "ODDNAM~1.TXT"},
  };
  for (const auto& [pattern, row] : cases) {
    ASSERT_EQ(List(pattern), 0) << pattern;
    EXPECT_EQ(Row(console.ScreenRow() - 2), row) << pattern;
  }
}

TEST_F(ListFilesTest, AFolderOfTheCurrentDriveWithDotEntries) {
  files.AddFile("/data/SUB/X.POW", "x");
  ASSERT_EQ(List("SUB\\"), 0);
  EXPECT_EQ(Row(1), "        .   <DIR>         .   <DIR> X       .POW");
}

TEST_F(ListFilesTest, SearchFailuresRaiseTheirCodes) {
  AddFiles({"A.POW"});
  EXPECT_EQ(List("*.XYZ"), 53);
  EXPECT_EQ(List("NOWHERE\\*.POW"), 76);
  EXPECT_EQ(List("Q:*.POW"), 76);  // drive Q is not mapped
  files.FailAt(FsCall::kListFolderAt, 1, InjectedFault::Device(2));
  EXPECT_EQ(List("*.POW"), 71);
  files.FailAt(FsCall::kListFolderAt, 1, InjectedFault::Device(4));
  EXPECT_EQ(List("*.POW"), 72);
  files.FailAt(FsCall::kListFolderAt, 1, InjectedFault::Device(12));
  EXPECT_EQ(List("*.POW"), 57);
  files.FailAt(FsCall::kListFolderAt, 1, InjectedFault::System(32));
  EXPECT_EQ(List("*.POW"), 51);
  // No handle left: the listing has no code of its own for it, also when a folder on the way is
  // looked up in a listing of its own.
  files.AddFolder("/data/sub");
  files.FailAt(FsCall::kListFolderAt, 1, InjectedFault::System(4));
  EXPECT_EQ(List("*.POW"), 51);
  files.FailAt(FsCall::kListFolderAt, 1, InjectedFault::System(4));
  EXPECT_EQ(List("SUB\\*.POW"), 51);
  // Each failure left one empty row, written before the search, and nothing else.
  for (int row = 0; row < 10; ++row) EXPECT_EQ(Row(row), "") << row;
  EXPECT_EQ(console.ScreenRow(), 9);
}

TEST_F(ListFilesTest, AFreeSpaceThatCannotBeHadShowsZero) {
  AddFiles({"A.POW"});
  files.FailAt(FsCall::kFreeSpace, 1, InjectedFault::Device(2));
  ASSERT_EQ(List("*.POW"), 0);
  EXPECT_EQ(Row(2), " 0 Bytes free");
}

TEST_F(ListFilesTest, TwoCellsToARowOnAFortyColumnScreen) {
  ScriptedTerminal narrow_terminal({}, ScreenStart{0, 40});
  Console narrow(narrow_terminal);
  AddFiles({"A.POW", "B.POW", "C.POW"});
  ListFiles(narrow, files, names, "*.POW");
  EXPECT_EQ(narrow.RowText(1), "A       .POW      B       .POW          ");
  EXPECT_EQ(narrow.RowText(2).substr(0, 18), "C       .POW      ");
}

}  // namespace
}  // namespace powconv
