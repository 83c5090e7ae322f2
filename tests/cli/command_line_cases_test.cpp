// The built program on temporary folders: a table of command lines, each with its exit status,
// its messages and every file it leaves.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/program_runner.h"
#include "datafiles/expected_new_file.h"

namespace powconv::testing {
namespace {

// kOld is the input that convert must turn into exactly kNew. It has 255 records of 6 fields, 1530
// in all, counted from 1. Field n of the file is therefore field (n - 1) % 6 + 1 of record (n - 1)
// / 6 + 1, the form in which the messages give a place.
const std::string kOld = OldFile();
const std::string kNew = NewFile();
// One field short: 1529 = 254 * 6 + 5, so 254 records are whole and record 255 lacks its field 6,
// which is the place the message has to name.
const std::string kShort = OldFileWithFields(1529);
// Ends the message when the command line itself is refused. A DIR that is missing or is no folder
// gives status 2 as well, but its message comes without this line.
const std::string kTryHelp = "Try 'powconv --help'.\n";

// Record 7 begins at field 37; 40000 does not fit its integer field.
std::string WithOverflowInRecord7() {
  // 36 fields fill records 1 to 6, so the text added here is field 1 of record 7. It brings its
  // own comma, because the rest starts behind the field it replaces. A signed 16-bit field ends at
  // 32767.
  std::string bytes = OldFileWithFields(36) + "40000,";
  // OldFileWithFields(37) serves only for its length: cutting that many bytes off the front leaves
  // the old file from field 38 on. This needs the shortened file to be an exact prefix of
  // OldFile(), separators included.
  const std::string rest = OldFile().substr(OldFileWithFields(37).size());
  return bytes + rest;
}

// Two fields the reading rules read as numbers all the same.
const std::string kWarned =
    OldFileWithRecordLines({{3, "1,2,3,4,12abc,0.25"}, {9, ",2,3,4,12.5,0.25"}});
// In "1,2,3,4,12abc,0.25" the fifth text is 12abc, and ",2,3,4,12.5,0.25" opens with a comma, so
// its first field is empty. The lines come in record order and name a.pow, so a case has to store
// kWarned under that name. The first of the two is also the one quoted when check or convert turns
// the file down.
const std::string kWarnedLines =
    "powconv: a.pow: record 3, field 5: '12abc' is not a number, stored as 12\n"
    "powconv: a.pow: record 9, field 1: empty field, stored as 0\n";
// A warning about a text that reads as the value it was meant to be: converts as kOld does.
const std::string kHarmless = OldFileWithRecordLines({{3, "1,2,3,4,12.5abc,0.25"}});
// One warning only, so the refusal built on it carries no count, unlike the '(2 such fields)' of
// kWarned. The name a.pow is fixed here too.
const std::string kHarmlessLine =
    "powconv: a.pow: record 3, field 5: '12.5abc' is not a number, stored as 12.5\n";
// The three bytes are the UTF-8 byte-order mark. They become part of the first field, whose text
// then no longer starts with a digit and is read as 0.
const std::string kMarked = "\xEF\xBB\xBF" + OldFile();
// One mark gives two warnings, one for the file and one for the field it spoils. The literal is
// split after \xBF because a hex escape takes in all hex digits that follow: written together, the
// 1 would become part of the escape. Cases have to store kMarked as c.pow.
const std::string kMarkedLines =
    "powconv: c.pow: starts with a byte-order mark\n"
    "powconv: c.pow: record 1, field 1: '\xEF\xBB\xBF"
    "1' is not a number, stored as 0\n";

// A converted file another tool gave LF line ends and took the trailing blanks from.
std::string Retouched(std::string bytes) {
  std::string result;
  // start is the first byte of a line. For "ab  \r\n\r\ncd\r\n" it takes the values 0, 6 and 8,
  // and 12 ends the loop; the result is "ab\n\ncd\n". An empty text gives an empty result.
  for (std::size_t start = 0; start < bytes.size();) {
    // The text has to end in CR LF: the step to the next line counts on a pair being found, and a
    // last line without one would give npos here.
    const std::size_t end = bytes.find("\r\n", start);
    std::string line = bytes.substr(start, end - start);
    // In "ab  " the last non-blank is at 1, so everything from 2 on goes. An empty or all-blank
    // line gives npos, and npos + 1 wraps to 0, which clears the line. Only ' ' is cut; other
    // white space stays.
    line.erase(line.find_last_not_of(' ') + 1);
    result += line + "\n";
    // Steps over both bytes of the pair; with + 1 the LF would end up at the head of the next
    // line.
    start = end + 2;
  }
  return result;
}
// Differs from kNew in the two ways the messages list as 'LF line ends, blanks'. Neither touches a
// value, so a rewrite has to give back kNew byte for byte.
const std::string kRetouched = Retouched(NewFile());

// 254 bytes: one suffix character more is the longest name the host allows.
const std::string kLongName = std::string(250, 'a') + ".pow";

// Why this host cannot run a case; null where it can.
#ifdef _WIN32
constexpr const char* NotOnWindows(const char* reason) { return reason; }
constexpr const char* NotOnPosix(const char*) { return nullptr; }
#else
constexpr const char* NotOnWindows(const char*) { return nullptr; }
// On either host exactly one of the two functions gives null and the other hands its reason
// through. Both are defined on both hosts, so a row can name either one without an #ifdef of its
// own.
constexpr const char* NotOnPosix(const char* reason) { return reason; }
#endif

// One row of the table. The rows use designated initializers, which C++ accepts only in the order
// of declaration, so moving a member means rearranging the rows that name it. A member left out
// takes its default, and that default is still checked: no .err or .out means the program must
// print nothing there, and no .after means the folder must end up empty. The help row thus also
// asserts that help leaves no file and no message.
struct Case {
  // Also the source of the test's name, so titles must still differ once CaseName has put '_' for
  // blanks and punctuation.
  const char* title = "";
  // Maps a path inside the folder to the bytes of the file. Contents of just "/" stand for a
  // folder, so a file holding only that byte cannot be described. Folders above a file need no
  // entry of their own: in/b.pow brings in with it.
  Files before = {};
  // What follows the program's name, as separate strings, so a name with blanks needs no quoting
  // here. Paths are relative to the temporary folder, and the expected messages show them in that
  // form.
  std::vector<std::string> arguments = {};
  // 0 when the FILEs are dealt with, a skipped duplicate or an already converted file included. 1
  // when at least one FILE fails or, under check without --lenient, would not convert; the others
  // are still handled. 2 refuses the whole run, and the rows with 2 expect an unchanged folder: in
  // 'DIR that does not exist' a.pow stays old and missing.pow is not even reported.
  int status = 0;
  // Compared whole, so the order of the lines counts too. Problems and warnings begin with
  // 'powconv: '. A run over several FILEs closes with a line of counts that lacks this prefix,
  // unless -q is given. The notice of convert that a file is already in the new structure appears
  // for a lone FILE or with --verbose; among several FILEs it is otherwise only counted.
  std::string err = {};
  // Untouched files have to be listed as well as new ones. Folders are entries with the contents
  // "/", even one that before only implied: in/b.pow there calls for both in and in/b.pow here.
  Files after = {};  // every file of the folder afterwards: no temporary file may be left
  // Results go here and messages to err. For check these are the verdicts; a file that fails has
  // its line in err instead, and -q leaves only the files that would not convert. For convert they
  // are the bytes of the new file, sent here by -o - or by a lone - as FILE. An already converted
  // file passes through unchanged, with its notice in err.
  std::string out = {};
  // Used by the rows that name - as a FILE. In the row with text behind an end mark (1Ah), that
  // text is dropped: the output is kNew again and err mentions bytes after the last line.
  std::string input = {};
  // A plain pointer, so the text must outlive the table; the string literals handed to
  // NotOnWindows and NotOnPosix do.
  const char* skipped = nullptr;  // why this host cannot run the case
};

// Holds no state: what a case needs comes from GetParam and from a TempFolder made in the test
// body, so no case builds on what another left behind.
class CommandLineCase : public ::testing::TestWithParam<Case> {};

// Lays out the folder, runs the program once and compares what it left. Contents has to be read
// after the run, as it is the only check that can show a forgotten temporary file or an unwanted
// backup.
TEST_P(CommandLineCase, StatusMessagesAndFiles) {
  const Case& c = GetParam();
  // Comes before the set-up because the set-up itself may be what the host cannot do: Windows
  // refuses the file name that holds the control character 1Bh. GTEST_SKIP returns from the
  // function, so a skipped row makes no folder either.
  if (c.skipped != nullptr) GTEST_SKIP() << c.skipped;
  TempFolder folder;
  for (const auto& [name, bytes] : c.before) {
    // The contents decide, not the name: {"out", "/"} makes a folder, while {"c.pow", ""} makes an
    // empty file, which the quiet case needs for its message 'the file is empty'.
    if (bytes == "/") {
      // Makes missing parents too and accepts a folder that is already there, so it does not
      // matter whether a file inside it was written first.
      std::filesystem::create_directories(folder / name);
    } else {
      // The bytes have to arrive unchanged, CR LF pairs and 1Ah included. A text-mode write on
      // Windows would turn each LF into CR LF, and kNew would no longer be in its exact form.
      folder.Write(name, bytes);
    }
  }
  // One run for each row, so what a second run does needs a row of its own that starts from kNew.
  const ProgramResult result = folder.Run(c.arguments, c.input);
  // EXPECT, not ASSERT: after a mismatch the other three are still compared, so one failing run
  // shows the status together with the messages that explain it.
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, c.out);
  // A missing entry, an extra one or different bytes fail the case. In the failing rows this shows
  // that the source survived: short.pow must still hold kShort after status 1.
  EXPECT_EQ(folder.Contents(), c.after);
}

// Builds the last part of the test name, as in Table/CommandLineCase.StatusMessagesAndFiles/help.
// GoogleTest wants it non-empty, unique within the table and made of letters, digits and '_'. A
// --gtest_filter has to match the result, so rewording a title renames its test.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.title; *p; ++p) {
    // The cast is needed because isalnum is defined only for EOF and the values of an unsigned
    // char, and a plain char may be negative. Each character gives one character: '-b keeps the
    // old bytes under FILE~' becomes '_b_keeps_the_old_bytes_under_FILE_'.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// A failing case is named by its title, not by a dump of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.title; }

// Some expected values can be worked out. An end mark after 8 fields leaves record 1 full and
// record 2 with two fields, hence 'record 2, field 3'. kLongName has 254 bytes, so the suffix '~~'
// would make 256, over the limit of 255; that file is refused and stays old, while b.pow is
// converted and backed up. Control characters in names are shown as shell escapes, 1Bh in octal as
// \033. "\x1A" stands apart from "after the end mark" because the a would otherwise be read as
// another hex digit.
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
        Case{.title = "a FILE named through '\\' for DIR goes under its last name (Windows)",
             .before = {{"a/x.pow", kOld}, {"out", "/"}},
             .arguments = {"convert", "-d", "out", "a\\x.pow"},
             .status = 0,
             .after = {{"a", "/"}, {"a/x.pow", kOld}, {"out", "/"}, {"out/x.pow", kNew}},
             .skipped = NotOnPosix("'\\' separates no folders on POSIX")},
        Case{.title = "two FILEs of one name through '\\' for DIR name the folder (Windows)",
             .before = {{"a/x.pow", kOld}, {"b/x.pow", kOld}},
             .arguments = {"convert", "-d", "out", "a\\x.pow", "b\\x.pow"},
             .status = 2,
             .err = "powconv: two FILEs named 'x.pow' would both be written into 'out'\n" +
                    kTryHelp,
             .after = {{"a", "/"}, {"a/x.pow", kOld}, {"b", "/"}, {"b/x.pow", kOld}},
             .skipped = NotOnPosix("'\\' separates no folders on POSIX")},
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
             .out = "'a'$'\\033''[2J.pow': ok\n",
             .skipped = NotOnWindows("Windows refuses control characters in file names")},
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
        Case{.title = "a backup suffix with a backslash, a folder separator on Windows",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-S", "x\\y", "a.pow"},
             .status = 2,
             .err = "powconv: the backup suffix 'x\\y' holds a '\\'\n" + kTryHelp,
             .after = {{"a.pow", kOld}},
             .skipped = NotOnPosix("'\\' separates no folders on POSIX")},
        Case{.title = "a backup suffix with a backslash, a character like any other on POSIX",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-S", "x\\y", "a.pow"},
             .status = 0,
             .after = {{"a.pow", kNew}, {"a.powx\\y", kOld}},
             .skipped = NotOnWindows("'\\' separates folders on Windows")},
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
             .after = {{"a.pow", kOld}},
             .skipped = NotOnWindows("no device can be NEW on Windows: its device names are "
                                     "refused by name, and \\\\.\\ names are not walked")},
        Case{.title = "a name Windows keeps for a device is refused by name",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-o", "con.pow", "a.pow"},
             .status = 1,
             .err = "powconv: con.pow: path not found (error 76): a name the host keeps for a "
                    "device\n",
             .after = {{"a.pow", kOld}},
             .skipped = NotOnPosix("such names are ordinary files on POSIX")},
        Case{.title = "a device that refuses what is written",
             .before = {{"a.pow", kOld}},
             .arguments = {"convert", "-o", "/dev/full", "a.pow"},
             .status = 1,
             .err = "powconv: /dev/full: disk full (error 61): No space left on device\n",
             .after = {{"a.pow", kOld}},
             .skipped = NotOnWindows("Windows has no device that refuses every write")},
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

}  // namespace
}  // namespace powconv::testing
