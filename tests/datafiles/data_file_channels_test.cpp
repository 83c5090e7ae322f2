// The reader and the writer through channel 1: on the fake file system with every write failing
// in turn, and on the real disk from an old file to a new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "datafiles/expected_new_file.h"
#include "datafiles/new_data_file.h"
#include "datafiles/old_data_file.h"
#include "fakes/fake_environment.h"
#include "fakes/fake_file_system.h"
#include "fakes/raised_code.h"
#ifdef _WIN32
#include "host/windows/windows_file_system.h"
#include "host/windows/process_environment.h"
#else
#include "host/posix/posix_file_system.h"
#include "host/posix/process_environment.h"
#endif
#include "textio/channels.h"

namespace powconv {
namespace {

// The delimiters an old file may hold between two fields, used in turn.
const char* const kDelimiters[] = {",",     " ",        " \t ,", "\r\n", "\n", "\n\r",
                                   " \r\n", "\r\n\n\n", "  ",    "\r",   ", ", " \t\t\n"};

// Record r holds r, -r, 2r, 1000 + r, r + 0.5 and r / 4; the fields are joined by every
// delimiter form in turn, the last one has no line end, and junk follows an end mark.
std::string OldFileWithEveryDelimiter() {
  std::string text;
  int index = 0;
  for (int r = 1; r <= kRecordCount; ++r) {
    // std::to_string writes six decimals, so record 1 ends in "0.250000". Halves and quarters are
    // exact in binary32, which lets the check below compare for equality.
    for (const std::string& field :
         {std::to_string(r), std::to_string(-r), std::to_string(2 * r), std::to_string(1000 + r),
          std::to_string(r) + ".5", std::to_string(r / 4.0)}) {
      // Field i follows delimiter i % 12, so the first one used is " ". With six fields a record,
      // the gap between two records gets element 6 or 0, a line end or a bare comma: the reader
      // cannot count on lines to find records.
      if (index > 0) text += kDelimiters[index % std::size(kDelimiters)];
      text += field;
      ++index;
    }
  }
  // The literal is split after \x1A because a hex escape takes in all the hex digits that follow,
  // and the 99 would join it.
  return text +
         "\x1A"
         "99,99,junk";
}

void ExpectRecordsOfEveryDelimiterFile(const RecordStore& store) {
  for (int r = 1; r <= kRecordCount; ++r) {
    const ConversionRecord& record = (*store.Records)[std::size_t(r)];
    ASSERT_EQ(record.IntField1, r);
    ASSERT_EQ(record.IntField2, -r);
    ASSERT_EQ(record.IntField3, 2 * r);
    ASSERT_EQ(record.IntField4, 1000 + r);
    ASSERT_EQ(record.RealField1, float(r) + 0.5f);
    ASSERT_EQ(record.RealField2, float(r) / 4.0f);
  }
}

class DataFileOnFakeTest : public ::testing::Test {
 protected:
  DataFileOnFakeTest() {
    // Tests here read back the step of the last failure through ThreadFailureState, so each starts
    // with that state reset.
    ResetFailures();
    files.AddFolder("/data");
    files.AddFile("/data/old.pow", OldFileWithEveryDelimiter(), 0640);
  }

  FakeFileSystem files;
  FakeEnvironment environment;
  // The table is built from files and environment and so is declared after them: made later,
  // destroyed earlier.
  ChannelTable table{files, environment};
  RecordStore store = MakeStartedRecordStore();
};

TEST_F(DataFileOnFakeTest, ReadsEveryDelimiterAndWritesTheFileItemByItem) {
  // This name reaches /data/old.pow: the drive is dropped, backslashes act as slashes, and upper
  // and lower case match.
  ReadOldDataFile(table, store, "C:\\DATA\\OLD.POW");
  ExpectRecordsOfEveryDelimiterFile(store);
  // A read that succeeds closes channel 1 itself, so the writer can open it next.
  EXPECT_EQ(table.size(), 0u);

  const std::uint64_t writes_before = files.CallCount(FsCall::kWrite);
  WriteNewDataFile(table, store, "\\data\\new.pow");
  // 20 writes go to the lines before the records and 3570, which is 255 * 14, to the records. The
  // loop of the next test runs to the same number and must change with it.
  EXPECT_EQ(files.CallCount(FsCall::kWrite) - writes_before, 3590u);
  EXPECT_EQ(files.Contents("/data/NEW.POW"), NewStructureText(store));
  EXPECT_EQ(files.NamesIn("/data"), (std::vector<std::string>{"NEW.POW", "old.pow"}));
}

TEST_F(DataFileOnFakeTest, KeepingTheNameReplacesTheOldFileOnlyWhenWhole) {
  ReadOldDataFile(table, store, "\\DATA\\OLD.POW");
  const std::string old_contents = files.Contents("/data/old.pow");
  const std::string new_contents = NewStructureText(store);

  // Fail the N-th write of the file for every N, in the three ways a write can fail.
  struct Way {
    InjectedFault fault;
    ErrorCodeValue code;
  };
  const Way ways[] = {{InjectedFault::ShortWrite(0), 61},
                      {InjectedFault::Device(10), 72},
                      {InjectedFault::System(5), 75}};
  // n % 3 picks the way: write 1 fails as a device (72), write 2 as a system error (75), write 3
  // as a short write (61).
  for (std::uint64_t n = 1; n <= 3590; ++n) {
    const Way& way = ways[n % std::size(ways)];
    files.FailAt(FsCall::kWrite, n, way.fault);
    // Code 0 stands for no failure raised, so a write whose fault goes unnoticed is caught by the
    // first assertion below.
    Failure failure(0, 0);
    try {
      WriteNewDataFile(table, store, "\\DATA\\OLD.POW");
    } catch (const Failure& raised) {
      failure = raised;
    }
    ASSERT_EQ(failure.code(), way.code) << "write " << n;
    ASSERT_EQ(failure.step(), n <= 2 ? 1206 : n <= 20 ? 1207 : 1210) << "write " << n;
    ASSERT_EQ(table.size(), 1u);  // the failure leaves channel 1 open...
    table.CloseAll();             // ...until the run closes it
    // Closing after a failure must throw the unfinished file away, not put it in place, which is
    // why the old bytes and the single name are checked after CloseAll.
    ASSERT_EQ(files.Contents("/data/old.pow"), old_contents) << "write " << n;
    ASSERT_EQ(files.NamesIn("/data"), std::vector<std::string>{"old.pow"}) << "write " << n;
  }

  WriteNewDataFile(table, store, "\\DATA\\OLD.POW");
  EXPECT_EQ(files.Contents("/data/old.pow"), new_contents);
  // The replacement is a new file, so the mode 0640 had to be carried over to it.
  EXPECT_EQ(files.InfoOf("/data/old.pow").mode, 0640u);
  EXPECT_EQ(files.NamesIn("/data"), std::vector<std::string>{"old.pow"});
}

TEST_F(DataFileOnFakeTest, AReplacementThatFailsAtTheCloseIsReported) {
  const std::string old_contents = files.Contents("/data/old.pow");
  struct Case {
    FsCall call;
    InjectedFault fault;
    ErrorCodeValue code;
  };
  // These calls come once the bytes are written, on the way to the replacement. Up to the rename a
  // fault leaves the old file as it was; unlike a failed write, it leaves no channel open.
  const Case cases[] = {{FsCall::kSyncFile, InjectedFault::Device(10), 72},
                        {FsCall::kSetMode, InjectedFault::System(5), 75},
                        {FsCall::kLinkUnnamedAt, InjectedFault::Device(10), 72},
                        {FsCall::kRenameAt, InjectedFault::System(5), 75}};
  for (const Case& row : cases) {
    files.FailAt(row.call, 1, row.fault);
    EXPECT_EQ(RaisedCode([&] { WriteNewDataFile(table, store, "\\DATA\\OLD.POW"); }), row.code);
    EXPECT_EQ(ThreadFailureState().error_step, 1220);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(files.Contents("/data/old.pow"), old_contents);
    EXPECT_EQ(files.NamesIn("/data"), std::vector<std::string>{"old.pow"});
  }
  files.FailAt(FsCall::kSyncFolder, 1, InjectedFault::Device(10));  // after the rename: done
  EXPECT_EQ(RaisedCode([&] { WriteNewDataFile(table, store, "\\DATA\\OLD.POW"); }), 0);
  EXPECT_EQ(files.Contents("/data/old.pow"), NewStructureText(store));
}

TEST_F(DataFileOnFakeTest, ReadingFailuresLeaveChannelOneOpen) {
  files.AddFile("/data/short.pow", "1,2,3,4,5,6\r\n7,8");
  EXPECT_EQ(RaisedCode([&] { ReadOldDataFile(table, store, "SHORT.POW"); }), 53);  // not in "/"
  EXPECT_EQ(table.size(), 0u);
  // The file has 8 of its 1530 fields, so reading stops at record 2, field 3; the values read
  // before that stay in the store.
  EXPECT_EQ(RaisedCode([&] { ReadOldDataFile(table, store, "\\DATA\\SHORT.POW"); }), 62);
  EXPECT_EQ(ThreadFailureState().error_step, 1085);
  EXPECT_EQ((*store.Records)[2].IntField2, 8);
  // Channel 1 is still open from the failure above, so the next opening is refused with 55, at
  // step 1080 instead of the reading's 1085.
  EXPECT_EQ(RaisedCode([&] { ReadOldDataFile(table, store, "\\DATA\\OLD.POW"); }), 55);
  EXPECT_EQ(ThreadFailureState().error_step, 1080);
  table.CloseAll();

  files.FailAt(FsCall::kRead, 3, InjectedFault::Device(11));  // the second refill
  EXPECT_EQ(RaisedCode([&] { ReadOldDataFile(table, store, "\\DATA\\OLD.POW"); }), 72);
  EXPECT_EQ(ThreadFailureState().error_step, 1085);
  EXPECT_EQ(table.size(), 1u);
}

// A device without input opens, and fails at the first record.
TEST_F(DataFileOnFakeTest, ADeviceAsTheOldFileFailsAtTheReading) {
  for (const char* device : {"SCRN:", "NULL:", "LPT1:"}) {
    EXPECT_EQ(RaisedCode([&] { ReadOldDataFile(table, store, device); }), 54) << device;
    EXPECT_EQ(ThreadFailureState().error_step, 1085) << device;
    EXPECT_EQ(table.size(), 1u);  // opened, and left open by the failure
    table.CloseAll();
  }
}

// A folder of its own under the system's temporary folder, removed afterwards; the host's own
// file system.
class DataFileOnDiskTest : public ::testing::Test {
 protected:
  DataFileOnDiskTest() {
    ResetFailures();
    std::random_device random;
    std::filesystem::path path;
    // create_directory returns false for a folder that exists already, and another number is
    // tried, so two runs at once do not share one.
    do {
      path = std::filesystem::temp_directory_path() / ("powconv-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path));
    folder = path.generic_string();
  }
  ~DataFileOnDiskTest() override { std::filesystem::remove_all(folder); }

  std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::string folder;
  FileSystem& files = HostFileSystem();
  ChannelTable table{files, HostEnvironment()};
  RecordStore store = MakeStartedRecordStore();
};

TEST_F(DataFileOnDiskTest, FromAnOldFileToANewOneAndOverTheOldName) {
  const std::string old_path = folder + "/old.pow";
  std::ofstream(old_path, std::ios::binary) << OldFileWithEveryDelimiter();
  namespace fs = std::filesystem;
  fs::permissions(old_path, fs::perms::owner_read | fs::perms::owner_write);
  // The permissions are read back and not assumed, since Windows keeps little more than a
  // read-only mark.
  const fs::perms permissions = fs::status(old_path).permissions();

  ReadOldDataFile(table, store, old_path);
  ExpectRecordsOfEveryDelimiterFile(store);
  WriteNewDataFile(table, store, folder + "/new.pow");  // created under the upper-cased name
  const std::string written = Slurp(folder + "/NEW.POW");
  EXPECT_EQ(written, NewStructureText(store));
  // 0.00041 is held as binary32 and written with the digits of a double, hence
  // 4.100000078324229E-004.
  EXPECT_EQ(written.substr(0, 32), " 60 \r\n 4.100000078324229E-004 \r\n");
  // Six fields of 14 columns each, then U and the line end: 6 * 14 + 3 = 87 bytes.
  EXPECT_EQ(written.substr(written.size() - 87),
            " 255          -255           510           1255          255.5         63.75        "
            "U\r\n");

  WriteNewDataFile(table, store, old_path);  // keeping the name
  EXPECT_EQ(Slurp(old_path), written);
  EXPECT_EQ(fs::status(old_path).permissions(), permissions);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(DataFileOnDiskTest, TheWorkedExampleRecordsByteForByte) {
  // Record 2 has ".25" without its zero and must still give the same line as "0.25" does.
  std::string old_file = "12,-3,0,255,0,0\r\n1,2,3,4,12.5,.25\r\n";
  for (int record = 3; record <= kRecordCount; ++record) old_file += "0,0,0,0,0,0\r\n";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(folder + "/WORKED.POW", std::ios::binary) << old_file;

  ReadOldDataFile(table, store, folder + "/WORKED.POW");
  WriteNewDataFile(table, store, folder + "/WORKED.POW");
  std::string expected_file =
      std::string(expected::kHeaderLines) + std::string(expected::kMixedRecordLine);
  expected_file += expected::kFractionRecordLine;
  for (int record = 3; record <= kRecordCount; ++record) expected_file += expected::kZeroRecordLine;
  EXPECT_EQ(Slurp(folder + "/WORKED.POW"), expected_file);
}

}  // namespace
}  // namespace powconv
