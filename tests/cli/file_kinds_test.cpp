// The built program on the kinds of files found in the wild, and on the examples the README
// shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/program_runner.h"
#include "datafiles/expected_new_file.h"

namespace powconv::testing {
namespace {

const std::string kOld = OldFile();
const std::string kNew = NewFile();

std::string Utf16(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// The new file of 255 records, those from `first` on given by `record_line` (one of 87 bytes),
// the others the fraction record of kNew.
std::string NewFileFrom(int first, std::string_view record_line) {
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
  struct Kind {
    std::string name;
    std::string bytes;
    std::string reason;         // of the "not converted" line; empty for a clean file
    std::string check_reason;   // of check's "would not convert" line
    std::string first_warning;  // the first line on standard error
    std::string converted;      // what --lenient writes
  };
  std::string quoted;
  for (int record = 1; record <= 255; ++record)
    quoted += "\"1\",\"2\",\"3\",\"4\",\"12.5\",\"0.25\"\r\n";
  const std::string zeros = NewFileFrom(1, expected::kZeroRecordLine);
  // clang-format off
  const std::string shifted =
      " 0             1             2             3             4             12.5         U\r\n";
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
      {"EMPTY.POW", OldFileWithRecordLines({{101, ",1,2,3,4,12.5,0.25"}}),
       "record 101, field 1: empty field (2 warnings)",
       "record 101, field 1: empty field (2 warnings)",
       "record 101, field 1: empty field, stored as 0", NewFileFrom(101, shifted)},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const bool clean = kind.reason.empty();
    TempFolder folder;
    folder.Write(kind.name, kind.bytes);

    const ProgramResult checked = folder.Run({"check", kind.name});
    EXPECT_EQ(checked.status, clean ? 0 : 1);
    EXPECT_EQ(checked.out,
              kind.name + (clean ? ": ok" : ": would not convert: " + kind.check_reason) + "\n");
    const std::string& warnings = checked.err;
    EXPECT_TRUE(warnings.starts_with(
        clean ? "" : "powconv: " + kind.name + ": " + kind.first_warning + "\n"))
        << warnings;

    const ProgramResult refused = folder.Run({"convert", kind.name});
    EXPECT_EQ(refused.status, clean ? 0 : 1);
    EXPECT_EQ(refused.err, clean ? ""
                                 : warnings + "powconv: " + kind.name +
                                       ": not converted: " + kind.reason +
                                       "; --lenient converts it as the reading rules read it\n");
    EXPECT_EQ(folder.Read(kind.name), clean ? kNew : kind.bytes);

    folder.Write(kind.name, kind.bytes);
    const ProgramResult lenient = folder.Run({"convert", "--lenient", kind.name});
    EXPECT_EQ(lenient.status, 0);
    EXPECT_EQ(lenient.err, warnings);
    EXPECT_EQ(folder.Contents(), (Files{{kind.name, kind.converted}}));
  }
}

// What the README shows of `check examples/*.POW` is what it prints: its lines that start with
// the program's name (and the summary) on standard error, the others on standard output.
TEST(ExamplesTest, CheckPrintsWhatTheReadmeShows) {
  std::ifstream readme(std::string(POWCONV_SOURCE_DIR) + "/README.md");
  std::string line;
  while (std::getline(readme, line) && line != "<!-- check-examples -->") {
  }
  std::getline(readme, line);  // the block's opening
  std::getline(readme, line);
  ASSERT_EQ(line, "$ build/powconv check examples/*.POW");
  std::string shown_out;
  std::string shown_err;
  while (std::getline(readme, line) && line != "```") {
    const bool to_error = line.starts_with("powconv: ") || line.find(" files ok, ") != line.npos;
    (to_error ? shown_err : shown_out) += line + "\n";
  }
  TempFolder folder;
  std::filesystem::copy(std::string(POWCONV_SOURCE_DIR) + "/examples", folder / "examples");
  std::vector<std::string> arguments{"check"};
  for (const auto& entry : std::filesystem::directory_iterator(folder / "examples")) {
    arguments.push_back("examples/" + entry.path().filename().string());
  }
  std::sort(arguments.begin() + 1, arguments.end());
  const ProgramResult result = folder.Run(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, shown_out);
  EXPECT_EQ(result.err, shown_err);
}

}  // namespace
}  // namespace powconv::testing
