// show and diff as the built program runs them: both structures, warned and failing files, the
// statuses of diff, JSON that Python reads, and the pager at a terminal.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/program_runner.h"

namespace powconv::testing {
namespace {

const std::string kOld = OldFile();
const std::string kNew = NewFile();
// The first record's RealField1 changed from 12.5 to 12.75.
const std::string kNewChanged = [] {
  std::string bytes = NewFile();
  bytes.replace(bytes.find("12.5"), 4, "12.75");
  return bytes;
}();
// A record line, "1,2,3,4,12.5,0.25" and its line end, is 17 + 2 = 19 bytes, so substr(19) drops
// the first record and the line in front takes its place.
const std::string kWarned = "1,2,3,4,12abc,0.25\r\n" + OldFile().substr(19);

// What drops a shell command's standard output, and whether the shell finds python3.
#ifdef _WIN32
const std::string kToNowhere = " >NUL";
#else
const std::string kToNowhere = " >/dev/null";
#endif
// The result is 0 only if the shell finds python3 and the empty program runs. Standard error is
// redirected last, so that it follows standard output to where that already goes.
bool HavePython() { return std::system(("python3 -c \"\"" + kToNowhere + " 2>&1").c_str()) == 0; }

std::vector<std::string> CsvRows(const std::string& text) {
  std::vector<std::string> rows;
  // Only text closed by CR LF counts as a row: "a\r\nb" gives the one row "a". A count of rows
  // thus also checks that the last line is ended.
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    rows.push_back(text.substr(start, end - start));
  }
  return rows;
}

// One heading and 255 records make 256 rows, so index 0 is the heading and index r is record r.
TEST(ShowTest, AnOldFileAndItsConversionHoldTheSameRows) {
  TempFolder folder;
  folder.Write("a.pow", kOld);
  folder.Write("a.new", kNew);
  const ProgramResult old_rows = folder.Run({"show", "--format=csv", "a.pow"});
  const ProgramResult new_rows = folder.Run({"show", "--format=csv", "a.new"});
  EXPECT_EQ(old_rows.status, 0);
  EXPECT_EQ(new_rows.status, 0);
  EXPECT_EQ(old_rows.err + new_rows.err, "");
  const std::vector<std::string> old_lines = CsvRows(old_rows.out);
  const std::vector<std::string> new_lines = CsvRows(new_rows.out);
  ASSERT_EQ(old_lines.size(), 256u);
  ASSERT_EQ(new_lines.size(), 256u);
  EXPECT_EQ(old_lines[0], "record,int1,int2,int3,int4,real1,real2");
  EXPECT_EQ(new_lines[0], "record,int1,int2,int3,int4,real1,real2,block");
  for (std::size_t row = 1; row <= 255; ++row) {
    EXPECT_EQ(new_lines[row], old_lines[row] + ",U");
    EXPECT_EQ(old_lines[row], std::to_string(row) + ",1,2,3,4,12.5,0.25");
  }
  const ProgramResult table = folder.Run({"show", "a.new"});
  EXPECT_TRUE(
      table.out.starts_with("a.new: new structure (2.1)\nheader 60\n\ncable  name    factor\n"
                            "    1  1000    0.00041\n    2  MISC_1  99\n"))
      << table.out.substr(0, 100);
}

TEST(ShowTest, WarningsAsCheckPrintsThemAndFailures) {
  TempFolder folder;
  folder.Write("w.pow", kWarned);
  // 1529 = 254 * 6 + 5, so the one field absent is the sixth of record 255, the place the message
  // below names.
  folder.Write("short.pow", OldFileWithFields(1529));
  const ProgramResult warned = folder.Run({"show", "--format=csv", "w.pow"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err, folder.Run({"check", "w.pow"}).err);
  // Without this the comparison above would also hold if both commands printed nothing.
  EXPECT_NE(warned.err, "");
  EXPECT_EQ(CsvRows(warned.out)[1], "1,1,2,3,4,12,0.25");
  // The failing file comes first to show that it does not stop the next: the status is 1, yet
  // w.pow is still shown, and short.pow leaves nothing on standard output.
  const ProgramResult failed = folder.Run({"show", "short.pow", "w.pow"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.err.starts_with(
      "powconv: short.pow: input past the end (error 62) at record 255, field 6\n"))
      << failed.err;
  EXPECT_TRUE(failed.out.starts_with("w.pow: old structure (2.0)\n")) << failed.out;
}

// The examples and their conversions: the same rows; the CSV read back by Python's csv module
// gives every stored value exactly; each example has the same values as its conversion.
TEST(ShowTest, TheExamplesReadBackExactly) {
  if (!HavePython()) GTEST_SKIP() << "no python3";
  TempFolder folder;
  const std::string source = POWCONV_SOURCE_DIR;
  std::filesystem::copy(source + "/examples", folder / "examples");
  std::filesystem::create_directory(folder / "new");
  const std::vector<std::string> names = {"DONE.POW", "NOTES.POW", "PLAIN.POW", "SPREAD.POW"};
  std::vector<std::string> show{"show", "--format=csv"};
  std::vector<std::string> convert{"convert", "-q", "--lenient", "-d", "new"};
  for (const std::string& name : names) {
    show.push_back("examples/" + name);
    convert.push_back("examples/" + name);
  }
  // The conversions have to exist before the read-back script and the diffs below, which take them
  // from the folder new under the same names.
  ASSERT_EQ(folder.Run(convert).status, 0);
  const ProgramResult shown = folder.Run(show);
  EXPECT_EQ(shown.status, 0);
  folder.Write("show.csv", shown.out);
  // The / of TempFolder binds tighter than +, so each path is whole before it is joined. "new 4"
  // ends up as two shell words, the folder new and the number 4.
  EXPECT_EQ(std::system(("python3 " + source + "/bench/csv_read_back.py " + folder / "show.csv" +
                         " " + folder / "new 4" + kToNowhere)
                            .c_str()),
            0);
  for (const std::string& name : names) {
    const ProgramResult same = folder.Run({"diff", "examples/" + name, "new/" + name});
    EXPECT_EQ(same.out, "same values: 255 records\n") << name;
    EXPECT_EQ(same.status, 0);
  }
  const std::vector<std::string> plain =
      CsvRows(folder.Run({"show", "--format=csv", "examples/PLAIN.POW"}).out);
  const std::vector<std::string> done =
      CsvRows(folder.Run({"show", "--format=csv", "examples/DONE.POW"}).out);
  ASSERT_EQ(plain.size(), 256u);
  ASSERT_EQ(done.size(), 256u);
  for (std::size_t row = 1; row <= 255; ++row) EXPECT_EQ(done[row], plain[row] + ",U");
}

// A new-structure file that is not exact shows its values; a damaged one is its failure line.
TEST(ShowTest, NewStructureVerdicts) {
  TempFolder folder;
  std::string lf = kNew;
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  folder.Write("lf.new", lf);
  // The cut falls at the first line end at or after byte 300 and takes that line end away too, so
  // the file stops on an unended line long before its last record.
  folder.Write("cut.new", kNew.substr(0, kNew.find("\r\n", 300)));
  folder.Write("a.new", kNew);
  const ProgramResult not_exact = folder.Run({"show", "--format=csv", "lf.new"});
  EXPECT_EQ(not_exact.status, 0);
  EXPECT_EQ(not_exact.out, folder.Run({"show", "--format=csv", "a.new"}).out);
  EXPECT_EQ(not_exact.err, "");
  const ProgramResult damaged = folder.Run({"show", "cut.new"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.out, "");
  EXPECT_EQ(damaged.err, folder.Run({"check", "cut.new"}).err);
  EXPECT_TRUE(damaged.err.starts_with("powconv: cut.new: damaged new-structure file: line "))
      << damaged.err;
  const ProgramResult compared = folder.Run({"diff", "lf.new", "a.new"});
  EXPECT_EQ(compared.status, 0);
  EXPECT_EQ(compared.out, "same values: 255 records\n");
  // Status 2 keeps a file that could not be read apart from 1, files that differ.
  EXPECT_EQ(folder.Run({"diff", "cut.new", "a.new"}).status, 2);
}

TEST(ShowTest, JsonOfSeveralFilesIsOneValuePythonReads) {
  if (!HavePython()) GTEST_SKIP() << "no python3";
  TempFolder folder;
  folder.Write("a.pow", kOld);
  folder.Write("a.new", kNew);
  // json.tool refuses anything after the first value, so two objects printed one after the other
  // would fail; several files must arrive as one array.
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{"a.new"}, std::vector<std::string>{"a.pow", "a.new"}}) {
    std::vector<std::string> arguments{"show", "--format=json"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const ProgramResult result = folder.Run(arguments);
    ASSERT_EQ(result.status, 0);
    folder.Write("out.json", result.out);
    EXPECT_EQ(std::system(("python3 -m json.tool " + folder / "out.json" + kToNowhere).c_str()), 0);
  }
}

TEST(DiffTest, StatusesAndLines) {
  TempFolder folder;
  folder.Write("a.pow", kOld);
  folder.Write("a.new", kNew);
  folder.Write("b.new", kNewChanged);
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string input = {};
  };
  const Row rows[] = {
      {{"diff", "a.pow", "a.new"}, 0, "same values: 255 records\n"},
      {{"diff", "a.new", "b.new"}, 1, "record 1, RealField1: 12.5 | 12.75\n"},
      {{"diff", "-", "b.new"}, 1, "record 1, RealField1: 12.5 | 12.75\n", kOld},
      {{"diff", "-q", "a.new", "b.new"}, 1, ""},
      {{"diff", "-q", "a.pow", "a.new"}, 0, ""},
  };
  for (const Row& row : rows) {
    const ProgramResult result = folder.Run(row.arguments, row.input);
    EXPECT_EQ(result.status, row.status) << row.arguments[1];
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, "");
  }
  // A real that underflows to -0 is written as 0 by the conversion: the same value.
  folder.Write("t.pow", "1,2,3,4,-1e-50,0.25\r\n" + kOld.substr(19));
  ASSERT_EQ(folder.Run({"convert", "-o", "t.new", "t.pow"}).status, 0);
  // The line ends on both sides of the search text make it match a whole row, not a part of
  // another.
  EXPECT_TRUE(folder.Run({"show", "--format=csv", "t.pow"}).out.find("\r\n1,1,2,3,4,-0,0.25\r\n") !=
              std::string::npos);
  const ProgramResult converted = folder.Run({"diff", "t.pow", "t.new"});
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.out, "same values: 255 records\n");

  // -q silences the differences only: a file that cannot be opened still gives its message and
  // status 2.
  const ProgramResult missing = folder.Run({"diff", "-q", "a.pow", "missing.pow"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "powconv: missing.pow: file not available (error 53): No such file or directory\n");
}

#ifndef _WIN32
// The status stays -1 when a signal ends the program. The screen text has the terminal's line
// ends, CR LF for each LF written.
struct TerminalRun {
  int status = -1;
  std::string screen;  // what reached the terminal
};

// Runs powconv in `folder` with standard output on a pseudo-terminal, standard error into the
// file ".err" there, and PAGER set to `pager` (unset when null).
TerminalRun RunAtTerminal(const TempFolder& folder, const std::vector<std::string>& arguments,
                          const char* pager) {
  int master = -1;
  // forkpty returns twice: 0 in the child, whose three standard streams are the new terminal, and
  // the child's id in the parent, which holds the other end in `master`.
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (pager != nullptr) {
      setenv("PAGER", pager, 1);
    } else {
      unsetenv("PAGER");
    }
    const int err = open((folder / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child must leave through execv or _exit. Returning, or calling exit, would run the
    // remaining tests or the parent's exit handlers a second time in the copy.
    if (err < 0 || chdir(folder.path().c_str()) != 0) _exit(127);
    // Standard error moves off the terminal, so the screen shows only what went through standard
    // output or a pager.
    dup2(err, STDERR_FILENO);
    // execv wants writable char pointers with a null pointer at the end, and `arguments` is const,
    // so the strings are copied first.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{const_cast<char*>(POWCONV_BINARY)};
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun run;
  char block[4096];
  // Reading goes on to the end before waitpid: a program with more output than the terminal
  // buffers would block on its write, and the two would wait for each other. On Linux the end
  // shows as the error EIO rather than as 0, so any error but EINTR ends the loop.
  for (ssize_t got; (got = read(master, block, sizeof block)) > 0 || (got < 0 && errno == EINTR);) {
    if (got > 0) run.screen.append(block, static_cast<std::size_t>(got));
  }
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  close(master);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

#endif

// Windows has no pager yet, nor pseudo-terminals to watch one at.
[[maybe_unused]] constexpr const char* kNoPagerOnWindows =
    "the pager and the pseudo-terminal it runs at are POSIX's";

TEST(PagerProgramTest, AtATerminalThroughPagerAndNeverForAFile) {
#ifdef _WIN32
  GTEST_SKIP() << kNoPagerOnWindows;
#else
  TempFolder folder;
  folder.Write("a.pow", kOld);
  const std::string table = folder.Run({"show", "a.pow"}).out;  // a file: no pager
  EXPECT_TRUE(table.starts_with("a.pow: old structure (2.0)\n"));
  EXPECT_FALSE(std::filesystem::exists(folder / "paged"));

  // The pager is a shell command, so it can send its text to the file "paged" in the program's
  // folder; the screen must then stay empty.
  const TerminalRun paged = RunAtTerminal(folder, {"show", "a.pow"}, "cat > paged");
  EXPECT_EQ(paged.status, 0);
  EXPECT_EQ(paged.screen, "");
  EXPECT_EQ(folder.Read("paged"), table);
  EXPECT_EQ(folder.Read(".err"), "");

  // "false" ends without reading or printing, so a table on the screen proves that it was not used
  // as the pager.
  const TerminalRun direct = RunAtTerminal(folder, {"show", "--no-pager", "a.pow"}, "false");
  EXPECT_EQ(direct.status, 0);
  EXPECT_TRUE(direct.screen.starts_with("a.pow: old structure (2.0)\r\n")) << direct.screen;
#endif
}

TEST(PagerProgramTest, QuittingThePagerEarlyIsNoError) {
#ifdef _WIN32
  GTEST_SKIP() << kNoPagerOnWindows;
#else
  TempFolder folder;
  std::vector<std::string> arguments{"show"};
  for (int file = 0; file < 40; ++file) {  // far more than a pipe holds
    folder.Write("f" + std::to_string(file) + ".pow", kOld);
    arguments.push_back("f" + std::to_string(file) + ".pow");
  }
  // head stops after 100 bytes and closes its input, so later writes to the pager meet a broken
  // pipe. That is the reader's choice: the status must be 0 and nothing may reach standard error.
  const TerminalRun run = RunAtTerminal(folder, arguments, "head -c 100 > paged");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(folder.Read("paged").size(), 100u);
  EXPECT_EQ(folder.Read(".err"), "");
#endif
}

}  // namespace
}  // namespace powconv::testing
