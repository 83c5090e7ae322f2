/*
 * Checks the table of numbered channels over files and devices, on a fake file system and
 * environment. Open() gives a number to a file or device, Input() and Output() hand out the
 * channel if it allows that direction, and closing frees the number. Output to an ordinary file is
 * collected apart from the old file and takes its place at closing, so the tests look at the old
 * contents, at leftover names and at open handles after each failure. Devices and pipes are
 * written at once. Errors are compared by number through RaisedCode().
 */
#include "textio/channels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_environment.h"
#include "fakes/fake_file_system.h"
#include "fakes/raised_code.h"
#include "fakes/scripted_terminal.h"
#include "textio/console.h"

namespace powconv {
namespace {

const std::string kOldContents = "OLD CONTENTS\r\n";

class ChannelsTest : public ::testing::Test {
 protected:
  // The failure state belongs to the thread and would carry over from an earlier test. The unusual
  // mode and owners let a later test see that a replaced file keeps them.
  ChannelsTest() {
    ResetFailures();
    files.SetWorkingFolder("/work");
    files.AddFile("/work/data.pow", kOldContents, 0640);
    files.SetOwner("/work/data.pow", 1001, 2002);
  }

  // Everything channel 1 delivers, block after block, up to the end of the input.
  std::string ReadAll() {
    // Reads to the end through the same calls a user of the channel makes: an empty view means the
    // end, and without Advance() the loop would get the same bytes again.
    Channel& input = table.Input(1);
    std::string text;
    for (std::string_view bytes = input.Available(); !bytes.empty(); bytes = input.Available()) {
      text.append(bytes);
      input.Advance(bytes.size());
    }
    return text;
  }

  // The names in /work that are not data.pow: temporary files left behind, new files.
  std::vector<std::string> OtherNames() {
    std::vector<std::string> names = files.NamesIn("/work");
    std::erase(names, "data.pow");
    return names;
  }

  FakeFileSystem files;
  FakeEnvironment environment;
  // Declared last because it refers to the two members above: it is built after them and destroyed
  // before them.
  ChannelTable table{files, environment};
};

TEST_F(ChannelsTest, OpeningChecksInOrder) {
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, ""); }), 64);
  table.Open('I', 1, "data.pow");
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, ""); }), 64);  // the name comes first
  // The number is taken, so 55 is raised before the file is looked at, and a device name in the
  // next line fares no better.
  EXPECT_EQ(RaisedCode([&] { table.Open('I', 1, "DATA.POW"); }), 55);
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, "NULL:"); }), 55);
  EXPECT_EQ(ReadAll(), kOldContents);  // the open channel is untouched
  EXPECT_EQ(RaisedCode([&] { table.Open('I', 2, "MISSING.POW"); }), 53);
  EXPECT_EQ(RaisedCode([&] { table.Open('I', 2, "NOWHERE\\X.POW"); }), 76);
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 2, "NOWHERE\\X.POW"); }), 76);
  // Only the mode is at fault here: the file exists and channel 2 is free, yet R does not open a
  // file.
  EXPECT_EQ(RaisedCode([&] { table.Open('R', 2, "DATA.POW"); }), 54);
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 2, "Q:X.POW"); }), 76);  // drive Q is not mapped
  files.AddFolder("/work/sub");
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 2, "SUB"); }), 75);  // a folder named as a file
  // After all the refusals just channel 1 and its one handle are left; a failed opening must not
  // keep a number or a handle.
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(files.OpenFileCount(), 1u);
  EXPECT_EQ(OtherNames(), std::vector<std::string>{"sub"});
}

// A new file under a name DOS refuses is the host's refusal, 64, after the other checks; an
// existing file is found and replaced whatever its host name.
TEST_F(ChannelsTest, NewNamesDosRefusesAre64) {
  struct Case {
    char mode;
    const char* name;
    // 0 stands for an opening that raises nothing.
    ErrorCodeValue code;
  };
  // Input with a refused name simply finds no such file, 53, and a missing folder, 76, is noticed
  // before the name in it. After "NULL:" the rest of the name is not looked at.
  const Case cases[] = {
      {'O', "*.POW", 64},     {'O', "a?b.pow", 64},      {'O', "A;B.POW", 64},
      {'O', "NEW FILE", 64},  {'I', "*.POW", 53},        {'O', "NOWHERE\\*.POW", 76},
      {'O', "NULL:*.POW", 0}, {'O', "LONG.NAME.POW", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedCode([&] { table.Open(c.mode, 1, c.name); }), c.code) << c.name;
    // Frees channel 1 for the next case, which would otherwise raise 55. It also gives
    // LONG.NAME.POW its place in the folder, checked below.
    table.CloseAll();
  }
  table.Open('O', 1, "NULL:");
  // The taken number outranks the refused name: 55, not 64.
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, "*.POW"); }), 55);
  table.CloseAll();
  EXPECT_EQ(OtherNames(), std::vector<std::string>{"LONG.NAME.POW"});

  files.AddFile("/work/odd name+1.pow", "OLD");
  for (const char* name : {"odd name+1.pow", "ODDNAM~1.POW"}) {
    table.Open('O', 1, name);
    // Writes the name used, so the contents differ in each round and show that both the full name
    // and the short one reached the same file.
    table.Output(1).Write(name);
    table.CloseAll();
    EXPECT_EQ(files.Contents("/work/odd name+1.pow"), name);
  }
  table.Open('I', 1, "ODDNAM~1.POW");  // the dialogue's kept name
  const FileInfo read = *table.Input(1).identity();
  table.CloseAll();
  // Passing the identity of the file read makes the opening insist that the name still leads to
  // it; the short name does. Nothing is written, so closing leaves the file empty.
  table.Open('O', 1, "ODDNAM~1.POW", read);
  table.CloseAll();
  EXPECT_EQ(files.Contents("/work/odd name+1.pow"), "");
  EXPECT_EQ(OtherNames(), (std::vector<std::string>{"LONG.NAME.POW", "odd name+1.pow"}));
}

TEST_F(ChannelsTest, HostRefusalsAtOpeningBecomeTheirCodes) {
  struct Case {
    FsCall call;
    InjectedFault fault;
    ErrorCodeValue code;
  };
  const Case cases[] = {
      {FsCall::kOpenAt, InjectedFault::System(4), 67},
      // No handle left to list the folder for "DATA.POW": too many files, not a missing one.
      {FsCall::kListFolderAt, InjectedFault::System(4), 67},
      {FsCall::kOpenAt, InjectedFault::System(5), 75},
      {FsCall::kOpenAt, InjectedFault::System(32), 51},
      {FsCall::kOpenAt, InjectedFault::Device(2), 71},
      {FsCall::kOpenAt, InjectedFault::Device(2, true), 71},  // the call succeeded
      {FsCall::kSeek, InjectedFault::System(6), 51},
      {FsCall::kRead, InjectedFault::Device(11), 72},
  };
  for (const Case& c : cases) {
    // Fails the first call of its kind during the opening. The read fault shows up here as well,
    // because an input file's first block is read while it is opened.
    files.FailAt(c.call, 1, c.fault);
    EXPECT_EQ(RaisedCode([&] { table.Open('I', 1, "DATA.POW"); }), c.code)
        << static_cast<int>(c.call);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(files.OpenFileCount(), 0u);
  }
}

TEST_F(ChannelsTest, InputIsReadAheadInBlocksWithTheEndMark) {
  struct Case {
    std::size_t length;
    std::uint64_t reads;  // host reads until the end is seen
  };
  // Blocks are 128 bytes, and a short one shows the end. 127 bytes need one read; 128 fill a
  // block, so a second read has to find nothing; 300 are 128 + 128 + 44, three reads.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{127, 1}, Case{128, 2}, Case{300, 3}}) {
    std::string contents;
    for (std::size_t i = 0; i < c.length; ++i) contents += static_cast<char>('0' + i % 10);
    files.AddFile("/work/in.pow", contents);
    // The call counter runs on through all cases, so each case measures the difference.
    const std::uint64_t reads_before = files.CallCount(FsCall::kRead);
    table.Open('I', 1, "in.pow");
    EXPECT_EQ(files.CallCount(FsCall::kRead) - reads_before, 1u);  // the first block at opening
    EXPECT_EQ(ReadAll(), contents);
    EXPECT_TRUE(table.Input(1).Available().empty());  // and every later call
    EXPECT_EQ(files.CallCount(FsCall::kRead) - reads_before, c.reads) << c.length;
    table.CloseAll();
  }
}

TEST_F(ChannelsTest, EndMarkInTheFileEndsTheInput) {
  // The text is split after the mark because a hex escape takes in all the hex digits that follow:
  // "\x1A56" would be one character.
  files.AddFile("/work/in.pow",
                "12,34\x1A"
                "56");
  table.Open('I', 1, "IN.POW");
  EXPECT_EQ(ReadAll(), "12,34");
  EXPECT_FALSE(table.Input(1).IsDevice());
}

TEST_F(ChannelsTest, FailedRefillRaisesAndCanBeRetried) {
  files.AddFile("/work/in.pow", std::string(200, '7'));
  table.Open('I', 1, "IN.POW");
  Channel& input = table.Input(1);
  input.Advance(input.Available().size());
  // Counts from here on: the read made at opening is past, so this hits the refill of the second
  // block.
  files.FailAt(FsCall::kRead, 1, InjectedFault::Device(4));
  EXPECT_EQ(RaisedCode([&] { input.Available(); }), 72);
  // The failed read lost nothing. The second try delivers the remaining 200 - 128 = 72 bytes.
  EXPECT_EQ(input.Available(), std::string(72, '7'));
}

TEST_F(ChannelsTest, WrongUseOfAChannelIs54) {
  // A number that is not open gives the same 54 as a channel used in the wrong direction.
  EXPECT_EQ(RaisedCode([&] { table.Output(1); }), 54);
  EXPECT_EQ(RaisedCode([&] { table.Input(1); }), 54);
  table.Open('I', 1, "DATA.POW");
  table.Open('O', 2, "NEW.POW");
  table.Open('R', 3, "KYBD:");  // any letter opens a device
  table.Open('I', 4, "SCRN:");
  table.Open('I', 5, "NULL:");
  table.Open('I', 6, "LPT1:");
  EXPECT_EQ(RaisedCode([&] { table.Output(1); }), 54);
  EXPECT_EQ(RaisedCode([&] { table.Input(2); }), 54);
  EXPECT_EQ(RaisedCode([&] { table.Output(3); }), 54);
  EXPECT_EQ(RaisedCode([&] { table.Input(3).Write("X"); }), 54);
  // The screen, the null device and the printer open even with mode I, but none of them can be
  // read, and that shows at the first use.
  for (std::uint16_t device : {4, 5, 6}) {
    EXPECT_EQ(RaisedCode([&] { table.Input(device); }), 54) << device;
  }
}

TEST_F(ChannelsTest, EveryWriteIsOneHostWriteAndCountsInTheColumn) {
  table.Open('O', 1, "new.pow");
  Channel& output = table.Output(1);
  const std::uint64_t writes_before = files.CallCount(FsCall::kWrite);
  output.Write(" 60 ");
  output.Write("U");
  output.Write("");
  // Three writes make two host calls, as the empty one is skipped.
  EXPECT_EQ(files.CallCount(FsCall::kWrite) - writes_before, 2u);
  EXPECT_EQ(output.Column(), 5);
  // Column() gives a reference that the caller may set. A file channel just adds up characters, so
  // CR LF counts 2 below instead of going back to 0; starting a new line is the caller's business.
  output.Column() = 0;
  output.Write("\r\n");
  EXPECT_EQ(output.Column(), 2);
  table.Close(1);
  EXPECT_EQ(files.Contents("/work/NEW.POW"), " 60 U\r\n");  // created under the upper-cased name
  EXPECT_EQ(files.InfoOf("/work/NEW.POW").mode, 0644u);
  EXPECT_EQ(OtherNames(), std::vector<std::string>{"NEW.POW"});
}

TEST_F(ChannelsTest, OutputReplacesTheOldFileOnlyAtClosing) {
  table.Open('O', 1, "DATA.POW");
  table.Output(1).Write("NEW");
  // The new text is kept apart until closing, so the old contents can still be read.
  EXPECT_EQ(files.Contents("/work/data.pow"), kOldContents);
  table.CloseAll();
  EXPECT_EQ(files.Contents("/work/data.pow"), "NEW");
  // The replacement is a new file, so it has to be given the old one's mode, owner and group.
  const FileInfo info = files.InfoOf("/work/data.pow");
  EXPECT_EQ(info.mode, 0640u);
  EXPECT_EQ(info.owner, 1001u);
  EXPECT_EQ(info.group, 2002u);
  EXPECT_TRUE(OtherNames().empty());
}

TEST_F(ChannelsTest, OutputWithNothingWrittenEmptiesTheFileAtClosing) {
  table.Open('O', 1, "data.pow");
  // Closing replaces the file even without a write, so opening for output and closing is enough to
  // empty it.
  table.Close(1);
  EXPECT_EQ(files.Contents("/work/data.pow"), "");
}

TEST_F(ChannelsTest, FailedWriteKeepsTheOldFile) {
  struct Case {
    InjectedFault fault;
    ErrorCodeValue code;
  };
  const Case cases[] = {
      {InjectedFault::ShortWrite(0), 61}, {InjectedFault::ShortWrite(2), 61},
      {InjectedFault::Device(0), 70},     {InjectedFault::Device(10, true), 72},
      {InjectedFault::System(5), 75},     {InjectedFault::System(40), 51},
  };
  for (const Case& c : cases) {
    table.Open('O', 1, "DATA.POW");
    Channel& output = table.Output(1);
    output.Write("AB");
    // Set after "AB" has gone out, so it is the write of "CDE" that fails.
    files.FailAt(FsCall::kWrite, 1, c.fault);
    EXPECT_EQ(RaisedCode([&] { output.Write("CDE"); }), c.code);
    // The column counts just the writes that succeeded, even where part of "CDE" was taken, as
    // with ShortWrite(2).
    EXPECT_EQ(output.Column(), 2);
    output.Write("FG");  // the channel stays open and usable
    table.CloseAll();
    // One failed write spoils the whole output: although "FG" succeeded, closing drops the new
    // text, since a file with a gap must not replace the old one.
    EXPECT_EQ(files.Contents("/work/data.pow"), kOldContents);
    EXPECT_TRUE(OtherNames().empty());
    EXPECT_EQ(files.OpenFileCount(), 0u);
  }
}

// Fails the N-th of a long run of writes for every N: the old file survives each time and no
// temporary file is left once the channel is closed.
TEST_F(ChannelsTest, FailingAnyWriteOfALongRunKeepsTheOldFile) {
  constexpr int kWrites = 3590;
  const std::string items[] = {" 1 ", "             ", " .2 ", "U", "\r\n"};
  for (int failing = 1; failing <= kWrites; ++failing) {
    table.Open('O', 1, "DATA.POW");
    // Armed before the first write, and none of the items is empty, so host write number `failing`
    // belongs to the item of that number.
    files.FailAt(FsCall::kWrite, static_cast<std::uint64_t>(failing), InjectedFault::ShortWrite(0));
    Channel& output = table.Output(1);
    int written = 0;
    try {
      for (; written < kWrites; ++written) output.Write(items[written % 5]);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), 61);
    }
    // The throw skips the increment: if write 3 fails, `written` is 2. Had the fault not struck,
    // it would be 3590 and the test would stop here.
    ASSERT_EQ(written, failing - 1);
    table.CloseAll();
    ASSERT_EQ(files.Contents("/work/data.pow"), kOldContents) << failing;
    ASSERT_EQ(files.NamesIn("/work").size(), 1u) << failing;
  }
}

TEST_F(ChannelsTest, FailureWhileReplacingKeepsTheOldFile) {
  for (const FsCall step :
       {FsCall::kSyncFile, FsCall::kSetMode, FsCall::kLinkUnnamedAt, FsCall::kRenameAt}) {
    table.Open('O', 1, "DATA.POW");
    table.Output(1).Write("NEW");
    // Each of these steps happens during closing, after the writes have succeeded. Whichever
    // fails, the old file must still stand under its name and a new one already linked must be
    // removed.
    files.FailAt(step, 1, InjectedFault::Device(10));
    table.CloseAll();  // reports nothing
    EXPECT_EQ(files.Contents("/work/data.pow"), kOldContents) << static_cast<int>(step);
    EXPECT_TRUE(OtherNames().empty()) << static_cast<int>(step);
    EXPECT_EQ(files.OpenFileCount(), 0u);
  }
}

TEST_F(ChannelsTest, FailedOutputOpeningLeavesNoTemporaryFile) {
  for (const FsCall step :
       {FsCall::kOpenFolder, FsCall::kInspectAt, FsCall::kCreateUnnamedAt, FsCall::kSeek}) {
    // The four calls belong to one opening, so each round breaks it off at another point, and what
    // had been opened or created by then has to be released.
    files.FailAt(step, 1, InjectedFault::System(5));
    EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, "DATA.POW"); }), 75);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_TRUE(OtherNames().empty()) << static_cast<int>(step);
    EXPECT_EQ(files.OpenFileCount(), 0u);
  }
  // The opening seeks more than once; this lets the first seek pass and fails the second.
  files.FailAt(FsCall::kSeek, 2, InjectedFault::Device(2));
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, "DATA.POW"); }), 71);
  EXPECT_TRUE(OtherNames().empty());
}

TEST_F(ChannelsTest, DestroyedTableRemovesTemporaryFilesAndKeepsTheOldFile) {
  {
    ChannelTable other(files, environment);
    other.Open('O', 1, "DATA.POW");
    other.Output(1).Write("NEW");
  }
  // Destroying a table is not closing it: output that was never closed is dropped, unlike with
  // CloseAll().
  EXPECT_EQ(files.Contents("/work/data.pow"), kOldContents);
  EXPECT_TRUE(OtherNames().empty());
}

TEST_F(ChannelsTest, LinkedTargetIsReplacedAndTheLinkKept) {
  files.AddFile("/store/real.pow", "OLD");
  files.AddSymlink("/work/link.pow", "../store/real.pow");
  table.Open('O', 1, "LINK.POW");
  table.Output(1).Write("NEW");
  EXPECT_EQ(files.NamesIn("/store").size(), 1u);  // the new file has no name until the close
  table.CloseAll();
  EXPECT_EQ(files.Contents("/store/real.pow"), "NEW");
  // Together with the line above this shows that the link survived: had the new file taken the
  // link's place, real.pow would still hold "OLD".
  EXPECT_EQ(files.Contents("/work/link.pow"), "NEW");
  EXPECT_EQ(files.NamesIn("/store"), std::vector<std::string>{"real.pow"});
}

TEST_F(ChannelsTest, DevicesAndPipesAreWrittenDirectly) {
  files.AddDevice("/dev/full", FakeDevice::kFull);
  files.AddFifo("/work/pipe");
  environment.Set("POWCONV_DRIVE_D", "/dev");
  table.Open('O', 1, "D:FULL");
  // A device gets the write at once, so a full one reports 61 here and not at closing.
  EXPECT_EQ(RaisedCode([&] { table.Output(1).Write("X"); }), 61);
  table.Open('O', 2, "PIPE");
  table.Output(2).Write("NOW");
  EXPECT_EQ(files.Contents("/work/pipe"), "NOW");  // before any closing
  table.CloseAll();
  EXPECT_TRUE(files.Exists("/dev/full"));
  // Neither target is replaced by a new file, so no other name turns up beside the device.
  EXPECT_EQ(files.NamesIn("/dev"), std::vector<std::string>{"full"});
}

// The dialogue's kept name: it must lead to the file read, and still be that file at closing.
TEST_F(ChannelsTest, KeptNameMustStayTheFileRead) {
  table.Open('I', 1, "DATA.POW");
  const FileInfo read = *table.Input(1).identity();
  table.CloseAll();
  files.AddFile("/work/data.pow", "SWAPPED");  // another file under the name
  // The name is the same but the identity is not, so 75 is raised before anything is opened, and
  // the swapped file stays as it is.
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, "DATA.POW", read); }), 75);
  EXPECT_EQ(table.size(), 0u);

  const FileInfo swapped = files.InfoOf("/work/data.pow");
  table.Open('O', 1, "DATA.POW", swapped);
  table.Output(1).Write("NEW");
  files.AddFile("/work/data.pow", "CHANGED");  // while the question waited
  // The identity is compared again at closing, because the file can change while the channel is
  // open. CloseReporting() raises the failure that Close() and CloseAll() would keep to
  // themselves; "NEW" is dropped.
  EXPECT_EQ(RaisedCode([&] { table.CloseReporting(1); }), 75);
  EXPECT_EQ(table.size(), 0u);  // closed all the same
  EXPECT_EQ(files.Contents("/work/data.pow"), "CHANGED");
  EXPECT_TRUE(OtherNames().empty());
  EXPECT_EQ(files.OpenFileCount(), 0u);
}

TEST_F(ChannelsTest, LongNameIsCutTo255Characters) {
  // The cut happens before the file is created, so 300 letters open without an error.
  table.Open('O', 1, std::string(300, 'n'));
  table.Close(1);
  EXPECT_TRUE(files.Exists("/work/" + std::string(255, 'N')));
}

TEST_F(ChannelsTest, NullDiscardsAndPrinterWithoutDeviceTimesOut) {
  table.Open('O', 1, "null:anything");
  table.Output(1).Write("GONE");
  // Discarded text still counts in the column, so output formatted by column looks the same to its
  // caller.
  EXPECT_EQ(table.Output(1).Column(), 4);
  EXPECT_TRUE(table.Output(1).IsDevice());
  table.Open('O', 2, "LPT2:");
  // The opening succeeds without a printer; it is the write that raises 24, and the column stays
  // at 0 as after any failed write.
  EXPECT_EQ(RaisedCode([&] { table.Output(2).Write("X"); }), 24);
  EXPECT_EQ(table.Output(2).Column(), 0);
}

TEST_F(ChannelsTest, PrinterAndSerialPortUseTheirDevicePaths) {
  files.AddDevice("/dev/lp0", FakeDevice::kSink);
  files.AddDevice("/dev/ttyS0", FakeDevice::kSink);
  files.SetDeviceInput("/dev/ttyS0", "12\r");
  environment.Set("POWCONV_LPT1", "/dev/lp0");
  environment.Set("POWCONV_COM1", "/dev/ttyS0");
  table.Open('O', 1, "LPT1:");
  table.Output(1).Write("PRINTED");
  EXPECT_EQ(files.Contents("/dev/lp0"), "PRINTED");
  table.Open('I', 2, "COM1:9600");
  Channel& port = table.Input(2);
  EXPECT_TRUE(port.IsDevice());
  EXPECT_EQ(port.Available(), "1");  // a device reads one byte at a time
  port.Advance(1);
  EXPECT_EQ(port.Available(), "2");
  // Channel 3 is free, but the port itself is in use: a serial port can be open on just one
  // channel, and closing channel 2 frees it for output.
  EXPECT_EQ(RaisedCode([&] { table.Open('I', 3, "COM1:"); }), 55);  // the port is open
  table.Close(2);
  table.Open('O', 2, "COM1:");
  table.Output(2).Write("OUT");
  EXPECT_EQ(files.Contents("/dev/ttyS0"), "OUT");
}

TEST_F(ChannelsTest, SerialPortFailuresAtOpening) {
  environment.Set("POWCONV_COM1", "/dev/ttyS0");
  files.AddFolder("/dev");
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, "COM2:"); }), 68);
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, "COM1:9600,N,8,1"); }), 64);
  // COM2 is not mapped either, yet this gives 64 and not the 68 above: the text after the colon is
  // checked before the port is looked up.
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, "COM2:FAST"); }), 64);
  // The port is mapped, but its path does not exist, which counts as a missing file, 53.
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 1, "COM1:"); }), 53);  // no such device path
  EXPECT_EQ(table.size(), 0u);
}

// A host with ports of its own (Windows) opens them when none is mapped: a missing serial port is
// not available.
TEST_F(ChannelsTest, UnmappedPortsAreTheHostsOwn) {
  files.SetOwnPortFolder("/ports");
  files.AddFolder("/ports");
  files.AddDevice("/ports/LPT1", FakeDevice::kSink);
  files.AddDevice("/ports/COM1", FakeDevice::kSink);
  table.Open('O', 1, "LPT1:");
  table.Output(1).Write("PRINTED");
  EXPECT_EQ(files.Contents("/ports/LPT1"), "PRINTED");
  table.Open('O', 2, "COM1:");
  table.Output(2).Write("OUT");
  EXPECT_EQ(files.Contents("/ports/COM1"), "OUT");
  // The host's own COM2 is missing, which gives 68, while a mapped path that does not exist gives
  // 53.
  EXPECT_EQ(RaisedCode([&] { table.Open('O', 3, "COM2:"); }), 68);
}

TEST_F(ChannelsTest, ClosingReportsNothingAndKeepsOrder) {
  table.Close(7);  // not open: nothing happens
  table.Open('I', 1, "DATA.POW");
  table.Open('O', 2, "NULL:");
  table.Open('O', 3, "OUT.POW");
  EXPECT_EQ(table.Find(2)->kind(), ChannelKind::kNull);
  // Both faults are set before any closing. CloseAll() has to swallow them, go on to the remaining
  // channels and still release all handles.
  files.FailAt(FsCall::kClose, 1, InjectedFault::System(6));
  files.FailAt(FsCall::kRenameAt, 1, InjectedFault::Device(12));
  table.Close(2);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_NO_THROW(table.CloseAll());
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(files.OpenFileCount(), 0u);
  // The rename failed, so the new file never got its name and nothing stands in its place.
  EXPECT_FALSE(files.Exists("/work/OUT.POW"));
  EXPECT_EQ(ThreadFailureState().error_code, 0);  // closing failures never reach the failure state
}

TEST_F(ChannelsTest, ScreenChannelWritesScreenItemsOnTheConsole) {
  ScriptedTerminal terminal;
  Console console(terminal);
  // Installs the console for this scope; the screen channel, which is opened by name alone, writes
  // to it.
  ScopedConsole installed_console(console);
  table.Open('O', 1, "scrn:");
  Channel& screen = table.Output(1);
  screen.Write(std::string(75, 'A'));
  // Column 75 plus 6 characters makes 81, one more than the row's 80, so the item moves to row 1
  // as a whole instead of being split.
  screen.Write(" 1234 ");  // does not fit: a new row first
  EXPECT_EQ(console.RowText(1).substr(0, 7), " 1234  ");
  EXPECT_EQ(screen.Column(), 6);
  screen.Write("B\r\nC\r\n");
  EXPECT_EQ(console.RowText(1).substr(0, 8), " 1234 B ");
  EXPECT_EQ(console.RowText(2).substr(0, 2), "C ");
  EXPECT_EQ(console.ScreenRow(), 3);
  // On the screen CR LF does bring the column back to 0, unlike in a file, where it counts as two
  // characters.
  EXPECT_EQ(screen.Column(), 0);
  EXPECT_EQ(files.CallCount(FsCall::kWrite), 0u);
}

TEST_F(ChannelsTest, KeyboardChannelGivesKeysAsTypedWithoutEcho) {
  ScriptedTerminal terminal("Y\x7f" + std::string(kLeftArrowKey) + "\r");
  Console console(terminal);
  ScopedConsole installed_console(console);
  table.Open('I', 1, "KYBD:");
  Channel& keyboard = table.Input(1);
  std::string bytes;
  // Four keys are typed but three reads are enough: the arrow has no byte, so the third read
  // passes over it and returns the Enter.
  for (int i = 0; i < 3; ++i) {
    const std::string_view available = keyboard.Available();
    bytes.append(available);
    keyboard.Advance(available.size());
  }
  EXPECT_EQ(bytes, "Y\x08\r");  // the Left arrow is a sequence: no byte
  EXPECT_EQ(console.RowText(0), std::string(80, ' '));
  // When the typed keys run out, the keyboard throws instead of giving the empty view that ends a
  // file.
  EXPECT_THROW(keyboard.Available(), KeyboardClosed);
}

}  // namespace
}  // namespace powconv
