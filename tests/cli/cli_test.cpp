// The built program on temporary folders: command lines, exit statuses, messages, files.
#include "cli/run_command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/command_line.h"
#include "cli/program_runner.h"
#include "datafiles/expected_new_file.h"

namespace powconv::testing {
namespace {

using Files = std::map<std::string, std::string>;

// 255 records of six fields, each record a line of 19 bytes such as "1,2,3,4,12.5,0.25" with CRLF.
// That makes 255 x 19 = 4845 bytes, which is why the messages about text after the last field name
// byte 4846.
const std::string kOld = OldFile();
// What kOld converts to: ten header lines, then one line of 87 bytes for each of the 255 records,
// 265 lines in all. Several tests below count on these sizes.
const std::string kNew = NewFile();
// One field less than the 255 x 6 = 1530 a whole file has, so that reading it runs out at the very
// last one: record 255, field 6.
const std::string kShort = OldFileWithFields(1529);
// Ends the messages about a wrong command line, which give status 2. The refusals of DIR have
// status 2 as well but come without this line.
const std::string kTryHelp = "Try 'powconv --help'.\n";

// Record 7 begins at field 37; 40000 does not fit its integer field.
std::string WithOverflowInRecord7() {
  // Fields count from 1 with six to a record, so record 7 starts at 6 x 6 + 1 = 37. The first 36
  // fields are kept and 40000 takes the place of field 37, its comma included.
  std::string bytes = OldFileWithFields(36) + "40000,";
  // The length of the first 37 fields is the offset at which field 38 begins. This needs
  // OldFileWithFields(n) to be a prefix of OldFile() that includes the separator after field n, as
  // the comma put after 40000 also does.
  const std::string rest = OldFile().substr(OldFileWithFields(37).size());
  return bytes + rest;
}

// OldFile() with some of its lines, one record each, replaced: {record, line}.
std::string WithRecordLines(const std::map<int, std::string>& lines) {
  // Records count from 1, as in the program's messages, so a key of `lines` is the number the
  // expected warning shows.
  std::string bytes;
  for (int record = 1; record <= 255; ++record) {
    const auto found = lines.find(record);
    // The line end is added here, so replacement lines are given without one. A replacement need
    // not have six fields: one with seven moves every later field on by one place, which the
    // EMPTY.POW kind below relies on.
    bytes += (found != lines.end() ? found->second : "1,2,3,4,12.5,0.25") + "\r\n";
  }
  return bytes;
}

// Two fields the reading rules read as numbers all the same.
const std::string kWarned = WithRecordLines({{3, "1,2,3,4,12abc,0.25"}, {9, ",2,3,4,12.5,0.25"}});
// Warnings come in the order of the fields in the file. The file name is part of the text, so a
// case that expects these lines has to call its file a.pow; the same holds for kHarmlessLine, and
// for kMarkedLines with c.pow.
const std::string kWarnedLines =
    "powconv: a.pow: record 3, field 5: '12abc' is not a number, stored as 12\n"
    "powconv: a.pow: record 9, field 1: empty field, stored as 0\n";
// A warning about a text that reads as the value it was meant to be: converts as kOld does.
const std::string kHarmless = WithRecordLines({{3, "1,2,3,4,12.5abc,0.25"}});
// The number read from the front of the text equals the 12.5 of the ordinary record, so with
// --lenient the file converts to kNew exactly. Without it the warning alone is enough to leave the
// file unconverted.
const std::string kHarmlessLine =
    "powconv: a.pow: record 3, field 5: '12.5abc' is not a number, stored as 12.5\n";
// The mark gives two warnings: one for itself and one for field 1, because its three bytes stick
// to the "1" and the field no longer starts like a number.
const std::string kMarked = "\xEF\xBB\xBF" + OldFile();
// The literal is split before the "1" because a hex escape takes every hex digit that follows:
// written together, \xBF1 would be one escape too large for a char.
const std::string kMarkedLines =
    "powconv: c.pow: starts with a byte-order mark\n"
    "powconv: c.pow: record 1, field 1: '\xEF\xBB\xBF"
    "1' is not a number, stored as 0\n";

// A converted file another tool gave LF line ends and took the trailing blanks from.
std::string Retouched(std::string bytes) {
  // Expects text in which every line, the last one too, ends in CRLF. Without a final CRLF the
  // search below would give npos, and `end + 2` would wrap round to the start of the text instead
  // of passing its end.
  std::string result;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", start);
    std::string line = bytes.substr(start, end - start);
    // For a line of blanks alone find_last_not_of gives npos, and npos + 1 is 0, so the whole line
    // is erased and an empty one is left.
    line.erase(line.find_last_not_of(' ') + 1);
    result += line + "\n";
    start = end + 2;
  }
  return result;
}
// Holds the same values as kNew but not its exact bytes. The program recognises it as already
// converted and names both differences: "LF line ends, blanks".
const std::string kRetouched = Retouched(NewFile());

// 254 bytes: one suffix character more is the longest name the host allows.
const std::string kLongName = std::string(250, 'a') + ".pow";

// One run of the program and everything it must leave behind. A member that a case does not name
// is expected to be empty, so a case without `err` or `out` demands silence on that stream.
// Designated initializers must follow the order of declaration, which is why `.after` stands
// before `.out` in the table.
struct Case {
  // Also the source of the test's name, so it has to be unique after CaseName has replaced the
  // punctuation.
  const char* title = "";
  // File name to contents. The contents "/" stand for a folder, in `after` as well as here.
  Files before = {};
  std::vector<std::string> arguments = {};
  // 0 when all went well, 1 when a file failed or would not convert, 2 when the command line or
  // DIR was refused before any file was converted.
  int status = 0;
  std::string err = {};
  Files after = {};  // every file of the folder afterwards: no temporary file may be left
  std::string out = {};
  // What the program reads as standard input, for the cases whose FILE is "-".
  std::string input = {};
};

// Holds no state of its own. It gives the table its suite name, and each case makes its own folder
// in the test body, so no case sees the files of another.
class CommandLineCase : public ::testing::TestWithParam<Case> {};

// Compares the complete outcome, not parts of it: the whole text of both streams, and the whole
// folder as a map, so that a left-over temporary file or an unexpected backup fails the case just
// as wrong bytes do.
TEST_P(CommandLineCase, StatusMessagesAndFiles) {
  const Case& c = GetParam();
  TempFolder folder;
  for (const auto& [name, bytes] : c.before) {
    // No file of a case may hold just a slash, because those contents are the mark for a folder.
    if (bytes == "/") {
      std::filesystem::create_directories(folder / name);
    } else {
      // Names such as "in/b.pow" come without an entry for "in", so Write has to make the parent
      // folder. The folder then appears in the result, and `after` must list it as {"in", "/"}.
      folder.Write(name, bytes);
    }
  }
  const ProgramResult result = folder.Run(c.arguments, c.input);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(folder.Contents(), c.after);
}

// GoogleTest accepts only ASCII letters, digits and underscores in a parameter's name and refuses
// duplicates. "-o with several files" becomes "_o_with_several_files"; two titles that differ in
// punctuation alone would clash.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.title; *p; ++p) {
    // The cast is needed because isalnum is undefined for a negative char, which a byte above 7Fh
    // is where char is signed.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// A failing case is named by its title, not by a dump of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.title; }

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCase,
    ::testing::Values(
        Case{.title = "convert one file in place",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "a.pow"},
             .status = 0,
             .after = {{"a.pow", kNew}}},
        Case{.title = "several files give a summary",
             .before = {{"a.pow", kOld}, {"b.pow", kOld}, {"c.pow", kNew}},
             .arguments = {"convert", "a.pow", "b.pow", "c.pow"},
             .status = 0,
             .err = "converted 2 files, 0 failed, 1 already in the new structure\n",
             .after = {{"a.pow", kNew}, {"b.pow", kNew}, {"c.pow", kNew}}},
        Case{.title = "quiet keeps only problems",
             .before = {{"a.pow", kOld}, {"b.pow", kNew}, {"c.pow", ""}},
             .arguments = {"convert", "-q", "a.pow", "b.pow", "c.pow"},
             .status = 1,
             .err = "powconv: c.pow: input past the end (error 62) at record 1, field 1: the "
                    "file is empty\n",
             .after = {{"a.pow", kNew}, {"b.pow", kNew}, {"c.pow", ""}}},
        Case{.title = "a short file fails and stays",
             .before = {{"short.pow", kShort}},
             .arguments = {"convert", "short.pow"},
             .status = 1,
             .err = "powconv: short.pow: input past the end (error 62) at record 255, field 6\n",
             .after = {{"short.pow", kShort}}},
        Case{.title = "an overflow names the field that did not fit",
             .before = {{"big.pow", WithOverflowInRecord7()}},
             .arguments = {"convert", "big.pow"},
             .status = 1,
             .err = "powconv: big.pow: overflow (error 6) at record 7, field 1: '40000' does "
                    "not fit a 16-bit field\n",
             .after = {{"big.pow", WithOverflowInRecord7()}}},
        Case{.title = "a failing file never stops the others",
             .before = {{"b.pow", kOld}},
             .arguments = {"convert", "missing.pow", "b.pow"},
             .status = 1,
             .err = "powconv: missing.pow: file not available (error 53): No such file or "
                    "directory\n"
                    "converted 1 file, 1 failed, 0 already in the new structure\n",
             .after = {{"b.pow", kNew}}},
        Case{.title = "output to another file",
             .before = {{"a.pow", kOld}, {"out", "/"}},
             .arguments = {"convert", "-o", "out/new.pow", "a.pow"},
             .status = 0,
             .after = {{"a.pow", kOld}, {"out", "/"}, {"out/new.pow", kNew}}},
        Case{.title = "output to a missing folder",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-o", "nowhere/new.pow", "a.pow"},
             .status = 1,
             .err = "powconv: nowhere/new.pow: path not found (error 76): No such file or "
                    "directory\n",
             .after = {{"a.pow", kOld}}},
        Case{.title = "output to standard output",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-o", "-", "a.pow"},
             .status = 0,
             .after = {{"a.pow", kOld}},
             .out = kNew},
        Case{.title = "standard input to standard output",
             .arguments = {"convert", "-"},
             .status = 0,
             .out = kNew,
             .input = kOld},
        Case{.title = "into a folder under their own names",
             .before = {{"a.pow", kOld}, {"in/b.pow", kOld}, {"out", "/"}},
             .arguments = {"convert", "-d", "out", "a.pow", "in/b.pow"},
             .status = 0,
             .err = "converted 2 files, 0 failed, 0 already in the new structure\n",
             .after = {{"a.pow", kOld},
                       {"in", "/"},
                       {"in/b.pow", kOld},
                       {"out", "/"},
                       {"out/a.pow", kNew},
                       {"out/b.pow", kNew}}},
        Case{.title = "a folder is not a file",
             .before = {{"sub", "/"}},
             .arguments = {"convert", "sub"},
             .status = 1,
             .err = "powconv: sub: is a folder, not a file\n",
             .after = {{"sub", "/"}}},
        Case{.title = "check reports and changes nothing",
             .before = {{"a.pow", kOld}, {"n.pow", kNew}, {"short.pow", kShort}},
             .arguments = {"check", "a.pow", "n.pow", "short.pow"},
             .status = 1,
             .err = "powconv: short.pow: input past the end (error 62) at record 255, field 6\n"
                    "1 file ok, 0 would not convert, 1 failed, 1 already in the new structure\n",
             .after = {{"a.pow", kOld}, {"n.pow", kNew}, {"short.pow", kShort}},
             .out = "a.pow: ok\nn.pow: already in the new structure\n"},
        Case{.title = "check tells what the reading rules hide",
             .before = {{"a.pow", kWarned}, {"b.pow", kOld}, {"c.pow", kMarked}},
             .arguments = {"check", "a.pow", "b.pow", "c.pow"},
             .status = 1,
             .err = kWarnedLines + kMarkedLines +
                    "1 file ok, 2 would not convert, 0 failed, 0 already in the new structure\n",
             .after = {{"a.pow", kWarned}, {"b.pow", kOld}, {"c.pow", kMarked}},
             .out = "a.pow: would not convert: record 3, field 5: '12abc' is not a number (2 "
                    "warnings)\n"
                    "b.pow: ok\n"
                    "c.pow: would not convert: starts with a byte-order mark (2 warnings)\n"},
        Case{.title = "check lenient counts the warnings",
             .before = {{"a.pow", kWarned}, {"b.pow", kOld}, {"c.pow", kMarked}},
             .arguments = {"check", "--lenient", "a.pow", "b.pow", "c.pow"},
             .status = 0,
             .err = kWarnedLines + kMarkedLines +
                    "3 files ok (2 with warnings), 0 failed, 0 already in the new structure\n",
             .after = {{"a.pow", kWarned}, {"b.pow", kOld}, {"c.pow", kMarked}},
             .out = "a.pow: ok, 2 warnings\nb.pow: ok\nc.pow: ok, 2 warnings\n"},
        Case{.title = "convert leaves a file with warnings as it is; the later of the two counts",
             .before = {{"a.pow", kWarned}, {"b.pow", kOld}},
             .arguments = {"convert", "--lenient", "--strict", "a.pow", "b.pow"},
             .status = 1,
             .err = kWarnedLines +
                    "powconv: a.pow: not converted: record 3, field 5: '12abc' is not a number (2 "
                    "such fields); --lenient converts it as the reading rules read it\n"
                    "converted 1 file, 1 failed, 0 already in the new structure\n",
             .after = {{"a.pow", kWarned}, {"b.pow", kNew}}},
        Case{.title = "even a warning about a text read as meant fails the file",
             .before = {{"a.pow", kHarmless}},
             .arguments = {"convert", "a.pow"},
             .status = 1,
             .err = kHarmlessLine +
                    "powconv: a.pow: not converted: record 3, field 5: '12.5abc' is not a "
                    "number; --lenient converts it as the reading rules read it\n",
             .after = {{"a.pow", kHarmless}}},
        Case{.title = "verbose: a line for each file; lenient: the warnings and the conversion",
             .before = {{"a.pow", kHarmless}, {"n.pow", kNew}},
             .arguments = {"convert", "--lenient", "a.pow", "n.pow", "--verb"},
             .status = 0,
             .err = "powconv: converting a.pow\n" + kHarmlessLine +
                    "powconv: n.pow: already in the new structure, left as it is\n"
                    "converted 1 file (1 with warnings), 0 failed, 1 already in the new "
                    "structure\n",
             .after = {{"a.pow", kNew}, {"n.pow", kNew}}},
        Case{.title = "quiet and lenient: no summary, but the warnings",
             .before = {{"a.pow", kHarmless}, {"b.pow", kOld}},
             .arguments = {"convert", "-q", "--lenient", "a.pow", "b.pow"},
             .status = 0,
             .err = kHarmlessLine,
             .after = {{"a.pow", kNew}, {"b.pow", kNew}}},
        Case{
            .title = "check quiet shows only the problems",
            .before = {{"a.pow", kWarned}, {"b.pow", kOld}, {"n.pow", kNew}, {"short.pow", kShort}},
            .arguments = {"check", "--qui", "a.pow", "b.pow", "n.pow", "short.pow"},
            .status = 1,
            .err = kWarnedLines +
                   "powconv: short.pow: input past the end (error 62) at record 255, field 6\n",
            .after = {{"a.pow", kWarned}, {"b.pow", kOld}, {"n.pow", kNew}, {"short.pow", kShort}},
            .out = "a.pow: would not convert: record 3, field 5: '12abc' is not a number (2 "
                   "warnings)\n"},
        Case{.title = "an end-of-file mark before the last field is named",
             .before = {{"m.pow", OldFileWithFields(8) + "\x1A" + kOld}},
             .arguments = {"check", "m.pow"},
             .status = 1,
             .err = "powconv: m.pow: input past the end (error 62) at record 2, field 3: "
                    "end-of-file mark (1Ah) at byte 24\n",
             .after = {{"m.pow", OldFileWithFields(8) + "\x1A" + kOld}}},
        Case{.title = "names with blanks or shell specials are quoted",
             .before = {{"my file.pow", kOld}},
             .arguments = {"check", "my file.pow", "a&b.pow"},
             .status = 1,
             .err = "powconv: 'a&b.pow': file not available (error 53): No such file or "
                    "directory\n"
                    "1 file ok, 0 would not convert, 1 failed, 0 already in the new structure\n",
             .after = {{"my file.pow", kOld}},
             .out = "'my file.pow': ok\n"},
        Case{.title = "two FILEs of one name for DIR name the folder",
             .before = {{"a/x.pow", kOld}, {"b/x.pow", kOld}},
             .arguments = {"convert", "-d", "out dir", "a/x.pow", "b/x.pow"},
             .status = 2,
             .err = "powconv: two FILEs named 'x.pow' would both be written into 'out dir'\n" +
                    kTryHelp,
             .after = {{"a", "/"}, {"a/x.pow", kOld}, {"b", "/"}, {"b/x.pow", kOld}}},
        Case{.title = "one file already converted gives its notice",
             .before = {{"n.pow", kNew}},
             .arguments = {"convert", "n.pow"},
             .status = 0,
             .err = "powconv: n.pow: already in the new structure, left as it is\n",
             .after = {{"n.pow", kNew}}},
        Case{.title = "a converted file with other line ends and blanks gets its exact bytes back",
             .before = {{"n.pow", kRetouched}, {"m.pow", kNew}},
             .arguments = {"convert", "n.pow", "m.pow"},
             .status = 0,
             .err = "powconv: n.pow: rewritten in the exact form of the new structure: LF line "
                    "ends, blanks\n"
                    "converted 0 files, 1 rewritten, 0 failed, 1 already in the new structure\n",
             .after = {{"m.pow", kNew}, {"n.pow", kNew}}},
        Case{.title = "check tells a converted file that is not exact, and one that is damaged",
             .before = {{"n.pow", kRetouched}, {"cut.pow", kNew.substr(0, kNew.size() - 10)}},
             .arguments = {"check", "n.pow", "cut.pow"},
             .status = 1,
             .err = "powconv: cut.pow: damaged new-structure file: line 265: 6 fields, not 7\n"
                    "0 files ok, 0 would not convert, 1 failed, 0 already in the new structure, 1 "
                    "not exact\n",
             .after = {{"cut.pow", kNew.substr(0, kNew.size() - 10)}, {"n.pow", kRetouched}},
             .out = "n.pow: in the new structure, not exact (LF line ends, blanks)\n"},
        Case{.title = "a converted file cut to ten lines is damaged, and nothing is written",
             .before = {{"cut.pow", kNew.substr(0, expected::kHeaderLines.size())}},
             .arguments = {"convert", "-o", "new.pow", "cut.pow"},
             .status = 1,
             .err = "powconv: cut.pow: damaged new-structure file: line 11: missing: the file "
                    "ends after line 10\n",
             .after = {{"cut.pow", kNew.substr(0, expected::kHeaderLines.size())}}},
        Case{.title = "standard output gets a converted file unchanged",
             .before = {{"n.pow", kNew}},
             .arguments = {"convert", "-o", "-", "n.pow"},
             .status = 0,
             .err = "powconv: n.pow: already in the new structure, left as it is\n",
             .after = {{"n.pow", kNew}},
             .out = kNew},
        Case{.title = "standard input converted, with bytes after an end mark, gets the exact form",
             .arguments = {"convert", "-"},
             .status = 0,
             .err = "powconv: -: rewritten in the exact form of the new structure: bytes after "
                    "the last line\n",
             .out = kNew,
             .input = kNew + "\x1A"
                             "after the end mark"},
        Case{.title = "one name twice is converted once",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "a.pow", "a.pow"},
             .status = 0,
             .err = "powconv: a.pow: same file as a.pow, skipped\n"
                    "converted 1 file, 0 failed, 0 already in the new structure\n",
             .after = {{"a.pow", kNew}}},
        Case{.title = "names that a terminal could act on are quoted",
             .before = {{"a\x1B[2J.pow", kOld}},
             .arguments = {"check", "a\x1B[2J.pow", "x\ny.pow"},
             .status = 1,
             .err = "powconv: 'x'$'\\n''y.pow': file not available (error 53): No such file or "
                    "directory\n"
                    "1 file ok, 0 would not convert, 1 failed, 0 already in the new structure\n",
             .after = {{"a\x1B[2J.pow", kOld}},
             .out = "'a'$'\\033''[2J.pow': ok\n"},
        Case{.title = "-b keeps the old bytes under FILE~",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-b", "a.pow"},
             .status = 0,
             .after = {{"a.pow", kNew}, {"a.pow~", kOld}}},
        Case{.title = "-S chooses the suffix and replaces an older backup",
             .before = {{"a.pow", kOld}, {"a.pow.bak", "older"}},
             .arguments = {"convert", "--suffix=.bak", "a.pow"},
             .status = 0,
             .after = {{"a.pow", kNew}, {"a.pow.bak", kOld}}},
        Case{.title = "-b keeps an existing NEW",
             .before = {{"a.pow", kOld}, {"n.pow", "earlier"}},
             .arguments = {"convert", "-b", "-o", "n.pow", "a.pow"},
             .status = 0,
             .after = {{"a.pow", kOld}, {"n.pow", kNew}, {"n.pow~", "earlier"}}},
        Case{.title = "-b keeps an existing file in DIR, and has nothing to keep for a new one",
             .before = {{"a.pow", kOld}, {"b.pow", kOld}, {"out/a.pow", "earlier"}},
             .arguments = {"convert", "-q", "-b", "-d", "out", "a.pow", "b.pow"},
             .status = 0,
             .after = {{"a.pow", kOld},
                       {"b.pow", kOld},
                       {"out", "/"},
                       {"out/a.pow", kNew},
                       {"out/a.pow~", "earlier"},
                       {"out/b.pow", kNew}}},
        Case{.title = "-b replaces nothing of a file already converted",
             .before = {{"n.pow", kNew}},
             .arguments = {"convert", "-b", "n.pow"},
             .status = 0,
             .err = "powconv: n.pow: already in the new structure, left as it is\n",
             .after = {{"n.pow", kNew}}},
        Case{.title = "a backup name longer than the host allows refuses that file",
             .before = {{kLongName, kOld}, {"b.pow", kOld}},
             .arguments = {"convert", "-S", "~~", kLongName, "b.pow"},
             .status = 1,
             .err = "powconv: " + kLongName +
                    ": bad file name (error 64): the backup name would be longer than the "
                    "host allows\n"
                    "converted 1 file, 1 failed, 0 already in the new structure\n",
             .after = {{kLongName, kOld}, {"b.pow", kNew}, {"b.pow~~", kOld}}},
        Case{.title = "a backup suffix with a slash",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-S", "x/y", "a.pow"},
             .status = 2,
             .err = "powconv: the backup suffix 'x/y' holds a '/'\n" + kTryHelp,
             .after = {{"a.pow", kOld}}},
        Case{.title = "check takes no backups",
             .before = {{"a.pow", kOld}},
             .arguments = {"check", "-b", "a.pow"},
             .status = 2,
             .err = "powconv: unknown option '-b'\n" + kTryHelp,
             .after = {{"a.pow", kOld}}},
        Case{.title = "DIR that does not exist",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-d", "out", "a.pow", "missing.pow"},
             .status = 2,
             .err = "powconv: out: no such folder\n",
             .after = {{"a.pow", kOld}}},
        Case{.title = "DIR below a folder that does not exist",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-d", "nowhere/out", "a.pow"},
             .status = 2,
             .err = "powconv: nowhere/out: no such folder\n",
             .after = {{"a.pow", kOld}}},
        Case{.title = "DIR that is not a folder",
             .before = {{"a.pow", kOld}, {"out", "a file"}},
             .arguments = {"convert", "--dir=out", "a.pow"},
             .status = 2,
             .err = "powconv: out: not a folder\n",
             .after = {{"a.pow", kOld}, {"out", "a file"}}},
        Case{.title = "NEW gets a converted file unchanged",
             .before = {{"n.pow", kNew}},
             .arguments = {"convert", "-o", "copy.pow", "n.pow"},
             .status = 0,
             .err = "powconv: n.pow: already in the new structure, left as it is\n",
             .after = {{"copy.pow", kNew}, {"n.pow", kNew}}},
        Case{.title = "NEW gets the exact form of a converted file that is not exact",
             .before = {{"n.pow", kRetouched}},
             .arguments = {"convert", "-o", "copy.pow", "n.pow"},
             .status = 0,
             .err = "powconv: n.pow: rewritten in the exact form of the new structure: LF line "
                    "ends, blanks\n",
             .after = {{"copy.pow", kNew}, {"n.pow", kRetouched}}},
        Case{.title = "DIR gets converted files unchanged, among new ones",
             .before = {{"a.pow", kOld}, {"n.pow", kNew}, {"out", "/"}},
             .arguments = {"convert", "-d", "out", "a.pow", "n.pow"},
             .status = 0,
             .err = "converted 1 file, 0 failed, 1 already in the new structure\n",
             .after = {{"a.pow", kOld},
                       {"n.pow", kNew},
                       {"out", "/"},
                       {"out/a.pow", kNew},
                       {"out/n.pow", kNew}}},
        Case{.title = "standard input already converted to NEW",
             .arguments = {"convert", "-o", "copy.pow", "-"},
             .status = 0,
             .err = "powconv: -: already in the new structure, left as it is\n",
             .after = {{"copy.pow", kNew}},
             .input = kNew},
        Case{.title = "NEW a device, with nothing to keep",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-b", "-o", "/dev/null", "a.pow"},
             .status = 0,
             .after = {{"a.pow", kOld}}},
        Case{.title = "a device that refuses what is written",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-o", "/dev/full", "a.pow"},
             .status = 1,
             .err = "powconv: /dev/full: disk full (error 61): No space left on device\n",
             .after = {{"a.pow", kOld}}},
        Case{.title = "an ambiguous abbreviation",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "--s", "a.pow"},
             .status = 2,
             .err = "powconv: option '--s' is ambiguous; possibilities: '--strict' '--suffix'\n" +
                    kTryHelp,
             .after = {{"a.pow", kOld}}},
        Case{.title = "help", .arguments = {"--help"}, .status = 0, .out = UsageText()},
        Case{.title = "version", .arguments = {"-V"}, .status = 0, .out = VersionText()},
        Case{.title = "no FILE",
             .arguments = {"convert", "-f"},
             .status = 2,
             .err = "powconv: no FILE given\n" + kTryHelp},
        Case{.title = "unknown option",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-x", "a.pow"},
             .status = 2,
             .err = "powconv: unknown option '-x'\n" + kTryHelp,
             .after = {{"a.pow", kOld}}},
        Case{.title = "-o with several files",
             .before = {{"a.pow", kOld}, {"b.pow", kOld}},
             .arguments = {"convert", "-o", "n.pow", "a.pow", "b.pow"},
             .status = 2,
             .err = "powconv: -o takes exactly one FILE\n" + kTryHelp,
             .after = {{"a.pow", kOld}, {"b.pow", kOld}}},
        Case{.title = "-o together with -d",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-o", "n.pow", "-d", ".", "a.pow"},
             .status = 2,
             .err = "powconv: -o and -d cannot be used together\n" + kTryHelp,
             .after = {{"a.pow", kOld}}},
        Case{.title = "check takes no convert options",
             .before = {{"a.pow", kOld}},
             .arguments = {"check", "-k", "a.pow"},
             .status = 2,
             .err = "powconv: unknown option '-k'\n" + kTryHelp,
             .after = {{"a.pow", kOld}}},
        Case{.title = "unknown command",
             .arguments = {"convrt", "a.pow"},
             .status = 2,
             .err = "powconv: unknown command 'convrt'\n" + kTryHelp}),
    CaseName);

// `ascii` must be plain ASCII: each character becomes one 16-bit unit, low byte first, by adding a
// zero byte. "1," gives FF FE 31 00 2C 00.
std::string Utf16(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  // The braces matter: they make a string of the two listed characters, whereas std::string(c,
  // '\0') would mean `c` zero bytes.
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// The new file of 255 records, those from `first` on given by `record_line` (one of 87 bytes),
// the others the fraction record of kNew.
std::string NewFileFrom(int first, std::string_view record_line) {
  // `first` = 1 gives `record_line` to all 255 records; `first` = 101 leaves 100 fraction records
  // and gives it to the last 155. As every record line has 87 bytes, the size is that of kNew
  // either way.
  std::string bytes(expected::kHeaderLines);
  for (int record = 1; record <= 255; ++record) {
    bytes += record >= first ? record_line : expected::kFractionRecordLine;
  }
  return bytes;
}

// Files of the kinds found in the wild, each given the three choices: convert leaves it as it is
// and names the first reason; --lenient converts it as the reading rules read it, with the same
// warnings; check says convert would not convert it. A clean file passes all three.
TEST(FileKindsTest, ConvertLenientAndCheck) {
  // The two reasons are kept apart because their counts are worded differently. Where all warnings
  // are of one kind, convert says "(1530 such fields)" and check "(1530 warnings)"; a single
  // warning gets no count from convert but "(1 warning)" from check.
  struct Kind {
    std::string name;
    std::string bytes;
    // An empty reason is also the switch for the clean file: the loop below derives every
    // expectation for it from that.
    std::string reason;         // of the "not converted" line; empty for a clean file
    std::string check_reason;   // of check's "would not convert" line
    std::string first_warning;  // the first line on standard error
    std::string converted;      // what --lenient writes
  };
  // An old file with each field in quotation marks. A quoted field does not start like a number,
  // so all 255 x 6 = 1530 fields give a warning and are stored as 0.
  std::string quoted;
  for (int record = 1; record <= 255; ++record)
    quoted += "\"1\",\"2\",\"3\",\"4\",\"12.5\",\"0.25\"\r\n";
  // Expected for both the quoted and the UTF-16 file: none of their fields reads as a number, so
  // every record is a record of zeros.
  const std::string zeros = NewFileFrom(1, expected::kZeroRecordLine);
  // clang-format off
  const std::string shifted =
      " 0             1             2             3             4             12.5         U\r\n";
  // Record 1 of the file with a mark: field 1 is lost to the mark and stored as 0, the other five
  // are right. In `shifted`, the empty field of record 101 pushes the rest on by one: the 0.25
  // meant for field 6 becomes field 1 of the next record and is stored as 0 there, so the same
  // line serves for records 101 to 255. The file then has 1531 fields, and the one left over is
  // its second warning. Each line is six columns of 14 characters, the U and CRLF: 87 bytes.
  const std::string bom_first =
      " 0             2             3             4             12.5          .25          U\r\n";
  // clang-format on
  const Kind kinds[] = {
      {"CLEAN.POW", kOld, "", "", "", kNew},
      {"QUOTED.POW", quoted, "record 1, field 1: '\"1\"' is not a number (1530 such fields)",
       "record 1, field 1: '\"1\"' is not a number (1530 warnings)",
       "record 1, field 1: '\"1\"' is not a number, stored as 0", zeros},
      {"UTF16.POW", Utf16(kOld), "UTF-16 text, not the plain text of an old file (1532 warnings)",
       "UTF-16 text, not the plain text of an old file (1532 warnings)",
       "UTF-16 text, not the plain text of an old file", zeros},
      {"BOM.POW", "\xEF\xBB\xBF" + kOld, "starts with a byte-order mark (2 warnings)",
       "starts with a byte-order mark (2 warnings)", "starts with a byte-order mark",
       std::string(expected::kHeaderLines) + bom_first +
           kNew.substr(expected::kHeaderLines.size() + 87)},
      {"WORDS.POW", kOld + "1,2,3,4\r\nEND OF DATA\r\n",
       "text after field 1,530 is ignored, from byte 4846",
       "text after field 1,530 is ignored, from byte 4846 (1 warning)",
       "text after field 1,530 is ignored, from byte 4846", kNew},
      {"TWO.POW", kOld + kOld, "text after field 1,530 is ignored, from byte 4846",
       "text after field 1,530 is ignored, from byte 4846 (1 warning)",
       "text after field 1,530 is ignored, from byte 4846", kNew},
      {"EMPTY.POW", WithRecordLines({{101, ",1,2,3,4,12.5,0.25"}}),
       "record 101, field 1: empty field (2 warnings)",
       "record 101, field 1: empty field (2 warnings)",
       "record 101, field 1: empty field, stored as 0", NewFileFrom(101, shifted)},
  };
  // The three runs depend on their order: check comes first, on the untouched file, and its
  // standard error is then the measure for the warnings of both conversions.
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const bool clean = kind.reason.empty();
    TempFolder folder;
    folder.Write(kind.name, kind.bytes);

    const ProgramResult checked = folder.Run({"check", kind.name});
    EXPECT_EQ(checked.status, clean ? 0 : 1);
    EXPECT_EQ(checked.out,
              kind.name + (clean ? ": ok" : ": would not convert: " + kind.check_reason) + "\n");
    // For a single file check prints no summary, so its standard error is the warnings and nothing
    // else. That is what allows comparing it whole with the output of the conversions below.
    const std::string& warnings = checked.err;
    // Only the first line is written out in the table, since some kinds give more than 1500. For
    // the clean file the expected start is empty, which every text has.
    EXPECT_TRUE(warnings.starts_with(
        clean ? "" : "powconv: " + kind.name + ": " + kind.first_warning + "\n"))
        << warnings;

    // Without --lenient the warnings are the same as check's, followed by the one line that
    // refuses the file. The clean file converts here without a word.
    const ProgramResult refused = folder.Run({"convert", kind.name});
    EXPECT_EQ(refused.status, clean ? 0 : 1);
    EXPECT_EQ(refused.err, clean ? ""
                                 : warnings + "powconv: " + kind.name +
                                       ": not converted: " + kind.reason +
                                       "; --lenient converts it as the reading rules read it\n");
    EXPECT_EQ(folder.Read(kind.name), clean ? kNew : kind.bytes);

    // The clean file was converted by the run before. Without its old bytes back, the lenient run
    // would find a file already in the new structure and print a notice about it.
    folder.Write(kind.name, kind.bytes);
    const ProgramResult lenient = folder.Run({"convert", "--lenient", kind.name});
    EXPECT_EQ(lenient.status, 0);
    EXPECT_EQ(lenient.err, warnings);
    // Compares the whole folder, so the conversion must also have left no other file beside the
    // result.
    EXPECT_EQ(folder.Contents(), (Files{{kind.name, kind.converted}}));
  }
}

// What the README shows of `check examples/*.POW` is what it prints: its lines that start with
// the program's name (and the summary) on standard error, the others on standard output.
TEST(ExamplesTest, CheckPrintsWhatTheReadmeShows) {
  std::ifstream readme(std::string(POWCONV_SOURCE_DIR) + "/README.md");
  std::string line;
  // Skips to the marker comment in the README. If the marker is gone the loop runs to the end of
  // the file, and the check of the command line below then fails.
  while (std::getline(readme, line) && line != "<!-- check-examples -->") {
  }
  std::getline(readme, line);  // the block's opening
  std::getline(readme, line);
  // Stops the test when the block does not begin with this command, since the lines after it would
  // then be compared with the output of something else.
  ASSERT_EQ(line, "$ build/powconv check examples/*.POW");
  std::string shown_out;
  std::string shown_err;
  while (std::getline(readme, line) && line != "```") {
    // The README shows both streams mixed as a terminal does, so each line is sorted back to its
    // own. The summary is known by its plural " files ok, ": with a count of one it would read "1
    // file ok, " and be taken for standard output. How lines of the two streams interleave is not
    // compared.
    const bool to_error = line.starts_with("powconv: ") || line.find(" files ok, ") != line.npos;
    (to_error ? shown_err : shown_out) += line + "\n";
  }
  TempFolder folder;
  // The program runs in the temporary folder, so the copy makes the relative names "examples/..."
  // the same as in the README, and the examples of the source tree are not the files being run on.
  std::filesystem::copy(std::string(POWCONV_SOURCE_DIR) + "/examples", folder / "examples");
  std::vector<std::string> arguments{"check"};
  // Takes every entry of the folder, whatever its ending, where the README's command has *.POW. A
  // file of another kind among the examples would therefore change the output compared here.
  for (const auto& entry : std::filesystem::directory_iterator(folder / "examples")) {
    arguments.push_back("examples/" + entry.path().filename().string());
  }
  // The directory iterator gives names in no particular order, while a shell expands the pattern
  // sorted. Sorting starts after the first argument, which must stay the command.
  std::sort(arguments.begin() + 1, arguments.end());
  const ProgramResult result = folder.Run(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, shown_out);
  EXPECT_EQ(result.err, shown_err);
}

// A closed, full or broken standard output is one line and exit status 1, and loses no file.
TEST(StandardOutputTest, AFailedWriteIsOneLineAndStatus1) {
  // Each way for the output to fail, with the system's words for it. For the broken pipe,
  // expecting an exit status of 1 also means that SIGPIPE must not end the program before it can
  // print its line.
  const std::pair<OutputTo, std::string> outputs[] = {
      {OutputTo::kFull, "No space left on device"},
      {OutputTo::kClosed, "Bad file descriptor"},
      {OutputTo::kBrokenPipe, "Broken pipe"},
  };
  // `input` is what the program reads when FILE is "-".
  struct Run {
    std::vector<std::string> arguments;
    std::string input = {};
  };
  // Chosen so that the refused write comes from different work: report lines, converted bytes,
  // bytes passed on unchanged, and the texts of --help and --version.
  const Run runs[] = {
      {{"check", "a.pow", "n.pow"}},
      {{"convert", "-o", "-", "a.pow"}},
      {{"convert", "-o", "-", "n.pow"}},  // copied unchanged
      {{"convert", "-"}, kOld},
      {{"convert", "-"}, kNew},
      {{"--help"}},
      {{"--version"}},
  };
  // One folder serves all the runs, since none of them may change a file; the comparison after
  // each run shows which one did.
  TempFolder folder;
  folder.Write("a.pow", kOld);
  folder.Write("n.pow", kNew);
  for (const auto& [output, words] : outputs) {
    for (const Run& run : runs) {
      const ProgramResult result = folder.Run(run.arguments, run.input, output);
      EXPECT_EQ(result.status, 1) << words << ' ' << run.arguments.back();
      // Only the start is compared, because a run may have more to say: a check of two files still
      // prints its summary after the write error.
      EXPECT_TRUE(result.err.starts_with("powconv: write error: " + words + "\n")) << result.err;
      EXPECT_EQ(folder.Contents(), (Files{{"a.pow", kOld}, {"n.pow", kNew}}));
    }
  }
}

// Reads `fd` on a thread of its own while the program runs, so that its writes never wait.
class Drain {
 public:
  // The thread starts inside the constructor and uses the other members at once. They must
  // therefore be initialized before it, which their order of declaration below ensures: thread_
  // has to stay last.
  explicit Drain(int fd) : fd_(fd), thread_([this] { Run(); }) {}

  // Everything read, once the program has ended.
  std::string Finish() {
    // To be called exactly once, and before the object is destroyed: joining a second time throws,
    // and destroying a std::thread that was not joined ends the test program. The join also makes
    // bytes_ readable here without a lock, since its writer has ended.
    done_ = true;
    thread_.join();
    return bytes_;
  }

 private:
  void Run() {
    for (;;) {
      pollfd ready{fd_, POLLIN, 0};
      // The wait is limited to 20 ms so that the loop comes round to look at done_ even when
      // nothing more arrives. Other events than POLLIN, such as a hang-up after the last writer
      // has closed, are no reason to read.
      if (poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN) != 0) {
        char block[4096];
        const ssize_t got = read(fd_, block, sizeof block);
        if (got > 0) {
          bytes_.append(block, static_cast<std::size_t>(got));
          // Goes straight back for more, so done_ is not looked at while data keeps coming: what
          // the program wrote before it ended is taken before the loop stops.
          continue;
        }
      }
      if (done_) return;
      // On a pipe whose writer has gone, poll returns at once with a hang-up instead of waiting
      // out its 20 ms. The pause keeps the loop from spinning until done_ is set.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Borrowed, not owned: the test closes the descriptor itself, after Finish.
  const int fd_;
  // Set by the test's thread and read by the reading one, hence atomic.
  std::atomic<bool> done_{false};
  // Belongs to the reading thread until Finish has joined it.
  std::string bytes_;
  // Declared after everything that Run uses; see the constructor.
  std::thread thread_;
};

// NEW that is not a regular file is written directly, and nothing is left beside it.
TEST(DirectOutputTest, FifoTerminalAndAPipeThroughDevStdout) {
  // Two folders: the FIFO lies in `elsewhere`, so that afterwards `folder` can be compared as a
  // whole and the entries beside the FIFO can be counted.
  TempFolder folder;
  folder.Write("a.pow", kOld);
  TempFolder elsewhere;
  const std::string fifo = elsewhere / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // O_NONBLOCK lets this open return although nobody writes yet; without it the test would wait
  // here for a writer that it starts only later. With a reader in place, the program's own open
  // does not have to wait either.
  const int fifo_end = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // O_NOCTTY, here and for the slave, keeps the new terminal from becoming the controlling
  // terminal of the test program.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // The slave side can be opened only after grantpt and unlockpt, so these come before its name is
  // asked for and used.
  ASSERT_TRUE(fifo_end >= 0 && master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
  const std::string terminal = ptsname(master);
  // Kept open until the end of the test: were the program's descriptor the only one on the slave
  // side, its closing would hang up the terminal while the master is still being read.
  const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  termios raw{};
  // The present settings are read first because cfmakeraw changes some flags of a filled structure
  // and leaves the rest as they are.
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // the bytes as written, no CR added
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

  // Reading has to start before the program does: the new file is more than 255 x 87 = 22,185
  // bytes, more than a terminal holds for a reader, so without one the program would wait in its
  // write and Run would not return.
  Drain from_fifo(fifo_end);
  // -b is given in all three runs to show that a NEW which is no regular file has no old bytes to
  // keep: no backup and no message may come of it.
  const ProgramResult to_fifo = folder.Run({"convert", "-b", "-o", fifo, "a.pow"});
  EXPECT_EQ(from_fifo.Finish(), kNew);
  Drain from_terminal(master);
  const ProgramResult to_terminal = folder.Run({"convert", "-b", "-o", terminal, "a.pow"});
  EXPECT_EQ(from_terminal.Finish(), kNew);
  // Here NEW is a name that leads to the program's own standard output, a pipe, so the bytes are
  // expected in `out`.
  const ProgramResult to_pipe =
      folder.Run({"convert", "-b", "-o", "/dev/stdout", "a.pow"}, {}, OutputTo::kPipe);
  EXPECT_EQ(to_pipe.out, kNew);
  for (const ProgramResult& result : {to_fifo, to_terminal, to_pipe}) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(folder.Contents(), (Files{{"a.pow", kOld}}));
  // Counts the entries beside the FIFO: 1 is the FIFO itself, so neither a temporary file nor a
  // "fifo~" was made there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1);
  close(slave);
  close(master);
  close(fifo_end);
}

// Tests of what happens to the replaced file itself: its mode, owner, dates, links and backups.
// GoogleTest makes a new fixture for every test, so each starts with an empty folder of its own.
class ReplacementTest : public ::testing::Test {
 protected:
  // Follows symbolic links, as stat does. If the call fails, the test is marked as failed and the
  // result is all zeros. The word `struct` is needed because the function stat hides the type of
  // the same name.
  struct stat StatOf(const std::string& name) const {
    struct stat info {};
    EXPECT_EQ(stat((folder_ / name).c_str(), &info), 0) << name;
    return info;
  }

  TempFolder folder_;
};

// Read as the old structure, a new file gives other numbers, but a whole new file again.
TEST_F(ReplacementTest, ForceConvertsANewFileAgain) {
  // Starts from a file that is already converted, which without -f would be left as it is with a
  // notice.
  folder_.Write("n.pow", kNew);
  const ProgramResult result = folder_.Run({"convert", "-f", "n.pow"});
  EXPECT_EQ(result.status, 0);
  // Converted as --lenient converts, its warnings shown.
  EXPECT_TRUE(result.err.starts_with(
      "powconv: n.pow: record 3, field 5: 'U' is not a number, stored as 0\n"))
      << result.err;
  const std::string again = folder_.Read("n.pow");
  EXPECT_NE(again, kNew);
  // 10 header lines and 255 records: the result has the full shape of a new file although its
  // numbers differ.
  EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 265);
  // The header is what remains of kNew without its 255 record lines of 87 bytes. It must come out
  // the same, as it does not depend on the values that were read.
  const std::size_t header_size = kNew.size() - 255 * 87;
  EXPECT_EQ(again.substr(0, header_size), kNew.substr(0, header_size));
}

TEST_F(ReplacementTest, KeepsModeOwnerAndGroupWithSetIdBits) {
  folder_.Write("a.pow", kOld);
  const std::string path = folder_ / "a.pow";
  // Giving a file to another owner needs root, so the owner and the set-id bits are tested only
  // then; any other user tests a plain mode of 0640.
  const bool privileged = geteuid() == 0;
  if (privileged) {
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  }
  // Must follow the chown, because changing the owner can clear the set-user-ID and set-group-ID
  // bits. In the other order 06751 might already be 0751 before the program runs.
  ASSERT_EQ(chmod(path.c_str(), privileged ? 06751 : 0640), 0);

  EXPECT_EQ(folder_.Run({"convert", "a.pow"}).status, 0);

  const struct stat info = StatOf("a.pow");
  EXPECT_EQ(folder_.Read("a.pow"), kNew);
  // The mask keeps the permission, set-id and sticky bits and drops the file type, which st_mode
  // holds as well.
  EXPECT_EQ(info.st_mode & 07777, privileged ? 06751u : 0640u);
  if (privileged) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
  }
}

TEST_F(ReplacementTest, FollowsSymbolicLinksAndKeepsThem) {
  folder_.Write("data/real.pow", kOld);
  // The target is relative and so counts from the folder of the link, not from the current folder
  // of the test.
  std::filesystem::create_symlink("data/real.pow", folder_ / "link.pow");

  EXPECT_EQ(folder_.Run({"convert", "link.pow"}).status, 0);

  // Links are listed as "-> target". The link must still be one, with the same target, and the new
  // bytes must stand in the file it leads to; a plain rename over link.pow would have replaced the
  // link instead.
  EXPECT_EQ(folder_.Contents(),
            (Files{{"data", "/"}, {"data/real.pow", kNew}, {"link.pow", "-> data/real.pow"}}));
}

// One entry named twice is converted once; hard links are two entries, each replaced by a new
// file of its own; a NEW that is FILE's own entry converts FILE in place; an exact new file is
// left untouched.
TEST_F(ReplacementTest, EachEntryOnceHardLinksEachExactFilesUntouched) {
  folder_.Write("data/target.pow", kOld);
  std::filesystem::create_symlink("data/target.pow", folder_ / "link.pow");
  folder_.Write("h1.pow", kOld);
  ASSERT_EQ(link((folder_ / "h1.pow").c_str(), (folder_ / "h2.pow").c_str()), 0);
  folder_.Write("n.pow", kNew);
  // The inode number tells whether a file was replaced: a new file renamed over the name would
  // bring another one, even with equal bytes.
  const ino_t exact_inode = StatOf("n.pow").st_ino;

  const ProgramResult result =
      folder_.Run({"convert", "link.pow", "data/target.pow", "h1.pow", "h2.pow", "n.pow"});
  EXPECT_EQ(result.status, 0);
  // Of the five names, link.pow, h1.pow and h2.pow are converted and n.pow is left as it is. The
  // skipped second name of data/target.pow appears in no count of the summary.
  EXPECT_EQ(result.err,
            "powconv: data/target.pow: same file as link.pow, skipped\n"
            "converted 3 files, 0 failed, 1 already in the new structure\n");
  EXPECT_EQ(folder_.Contents(), (Files{{"data", "/"},
                                       {"data/target.pow", kNew},
                                       {"h1.pow", kNew},
                                       {"h2.pow", kNew},
                                       {"link.pow", "-> data/target.pow"},
                                       {"n.pow", kNew}}));
  // Before the run both names had one inode. Each has got its own new file, so the hard link
  // between them is gone.
  EXPECT_NE(StatOf("h1.pow").st_ino, StatOf("h2.pow").st_ino);
  EXPECT_EQ(StatOf("n.pow").st_ino, exact_inode);

  folder_.Write("a.pow", kOld);
  std::filesystem::create_symlink("a.pow", folder_ / "to_a.pow");
  // NEW is a link to FILE, so both lead to the same entry. The backup is then named after the real
  // file, a.pow~, and not after the link.
  EXPECT_EQ(folder_.Run({"convert", "-b", "-o", "to_a.pow", "a.pow"}).status, 0);
  EXPECT_EQ(folder_.Read("a.pow"), kNew);
  EXPECT_EQ(folder_.Read("a.pow~"), kOld);  // in place, so the old file is the backup
}

TEST_F(ReplacementTest, TheBackupSuffixFromTheEnvironment) {
  folder_.Write("a.pow", kOld);
  // Set in the test's own environment, which the program inherits when it is started.
  ASSERT_EQ(setenv("SIMPLE_BACKUP_SUFFIX", ".orig", 1), 0);
  const ProgramResult result = folder_.Run({"convert", "-b", "a.pow"});
  // Taken back before the first expectation, since the environment belongs to the whole test
  // program: later tests in the same process expect the suffix "~".
  unsetenv("SIMPLE_BACKUP_SUFFIX");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(folder_.Contents(), (Files{{"a.pow", kNew}, {"a.pow.orig", kOld}}));
}

TEST_F(ReplacementTest, KeepDateKeepsTheNanoseconds) {
  folder_.Write("a.pow", kOld);
  folder_.Write("b.pow", kOld);
  // The access time comes first, then the modification time. The two differ, so mixing them up
  // would show, and the nanoseconds are no multiple of 1000, so a copy through microseconds would
  // show too.
  const timespec times[2] = {{1000000000, 123456789}, {1111111111, 987654321}};
  for (const char* name : {"a.pow", "b.pow"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, (folder_ / name).c_str(), times, 0), 0);
  }

  EXPECT_EQ(folder_.Run({"convert", "-k", "a.pow"}).status, 0);
  // The counterpart without -k: this file must not keep the old date.
  EXPECT_EQ(folder_.Run({"convert", "b.pow"}).status, 0);

  const struct stat kept = StatOf("a.pow");
  EXPECT_EQ(kept.st_mtim.tv_sec, 1111111111);
  EXPECT_EQ(kept.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(kept.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(kept.st_atim.tv_nsec, 123456789);
  EXPECT_NE(StatOf("b.pow").st_mtim.tv_sec, 1111111111);
}

TEST_F(ReplacementTest, ManyFilesInSeveralBatches) {
  std::vector<std::string> arguments{"convert", "-q"};
  Files expected;
  for (int index = 0; index < 1100; ++index) {
    const std::string name = "f" + std::to_string(index) + ".pow";
    // Every hundredth file from f7.pow on is too short: f7, f107, ... f1007, which makes 11 of the
    // 1100.
    const bool sound = index % 100 != 7;
    folder_.Write(name, sound ? kOld : kShort);
    expected[name] = sound ? kNew : kShort;
    arguments.push_back(name);
  }
  const ProgramResult result = folder_.Run(arguments);
  EXPECT_EQ(result.status, 1);
  // One line for each of the 11 short files; -q leaves out the summary, which would be a twelfth.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 11);
  // The messages must come in the order of the arguments, however the files are spread over
  // batches, so the first one is about f7.pow.
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
            "powconv: f7.pow: input past the end (error 62) at record 255, field 6");
  // The short files must hold their old bytes, all others the new ones, and the folder nothing
  // else.
  EXPECT_EQ(folder_.Contents(), expected);
}

// While the program waits for standard input, the other files of the batch stand converted in
// their new files, which have no names yet; a signal then ends the run, says how far it got and
// leaves the old files and nothing else.
TEST_F(ReplacementTest, SignalDuringTheBatchLeavesTheOldFiles) {
  // Standard input is the first FILE and never delivers anything here. On a single thread the run
  // could stay waiting for it, and the new files of a.pow and b.pow would not appear.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "needs a second thread";
  // Signals that end a process unless it handles them; each one gets a run of its own.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGSTKFLT}) {
    folder_.Write("a.pow", kOld);
    folder_.Write("b.pow", kOld);
    // `input` is the writing end of the program's standard input. While it stays open and unused,
    // the program waits for "-" and the batch cannot be completed.
    auto [process, input] = folder_.Start({"convert", "-", "a.pow", "b.pow"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (UnnamedFilesOpen(process, folder_.path()) < 2 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loop above may also have ended by its deadline, so the state is checked once more. With
    // fewer than two new files the signal would come at another moment than the one tested here.
    ASSERT_EQ(UnnamedFilesOpen(process, folder_.path()), 2) << "the new files did not appear";
    kill(process, signal_number);
    ProgramResult result;
    WaitFor(process, result);
    // Closed only after the program has ended: an earlier close would be the end of its input, and
    // the run could go on to its end before the signal arrives.
    close(input);
    // The program must have died of the signal itself and not have exited with a status of its
    // own, so that a calling shell sees what stopped it.
    EXPECT_EQ(result.signal, signal_number);
    // sigabbrev_np gives the name without its prefix, "TERM" for SIGTERM, so "SIG" is put in
    // front. The count is 0 of 3 because standard input is one of the files, and a.pow and b.pow,
    // though converted, have not yet been replaced.
    EXPECT_EQ(folder_.StartedErrorOutput(),
              "powconv: stopped by " + std::string(sigabbrev_np(signal_number) ? "SIG" : "") +
                  sigabbrev_np(signal_number) + " after 0 of 3 files; the others are unchanged\n");
    EXPECT_EQ(folder_.Contents(), (Files{{"a.pow", kOld}, {"b.pow", kOld}}));
  }
}

// True when the main thread of `process` blocks `signal_number` (its SigBlk mask in /proc).
bool BlocksSignal(pid_t process, int signal_number) {
  // If the process is already gone the file cannot be opened, the loop reads nothing and the
  // answer is false.
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:")) {
      // The mask follows the seven characters of "SigBlk:" as a hexadecimal number; stoull skips
      // the white space before it.
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      // Signal n is bit n - 1: SIGTERM, 15, is bit 14, or 4000h. The shift binds tighter than the
      // &, so the one bit is picked after shifting.
      return (mask >> (signal_number - 1) & 1u) != 0;
    }
  }
  return false;
}

// A check changes nothing, so its stopping line counts the files checked.
TEST_F(ReplacementTest, SignalDuringACheckSaysHowManyWereChecked) {
  // Nothing is ever written to `input`, so the check of "-" cannot finish and the count stays at
  // 0.
  auto [process, input] = folder_.Start({"check", "-"});
  // Once SIGTERM is blocked the signal thread waits for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!BlocksSignal(process, SIGTERM) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A blocked signal stays pending until it is waited for, so one sent early is not lost. The
  // pause gives the program time to get on with its run after blocking the signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(process, SIGTERM);
  ProgramResult result;
  WaitFor(process, result);
  // As in the test above, after the program has ended, so that it does not see the end of its
  // input first.
  close(input);
  EXPECT_EQ(result.signal, SIGTERM);
  // The wording differs from that of convert: no word about unchanged files, since a check
  // replaces none. "files" stays plural even for a total of 1.
  EXPECT_EQ(folder_.StartedErrorOutput(),
            "powconv: stopped by SIGTERM after checking 0 of 1 files\n");
}

}  // namespace
}  // namespace powconv::testing
