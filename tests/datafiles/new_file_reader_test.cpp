/*
 * Feeds ReadNewFile whole files as strings and checks its verdict: exact, not exact with the
 * differences named, or damaged with a line and a message. The table's inputs are the writer's own
 * bytes with a known change made to them, so a verdict can be traced to that change. A last test
 * checks that the values of the lines reach the store. Lines count from 1: the header takes 1 to
 * 10 and the records 11 to 265.
 */
#include "datafiles/new_file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/program_runner.h"
#include "datafiles/expected_new_file.h"
#include "errors/failure.h"

namespace powconv {
namespace {

using Kind = NewFileVerdict::Kind;

// The search goes on behind the inserted text, so `to` may contain `from`: doubling each pair of
// blanks ends instead of matching its own result. `from` must not be empty, and when it does not
// occur the bytes come back unchanged.
std::string Replaced(std::string bytes, std::string_view from, std::string_view to,
                     bool all = true) {
  for (std::size_t at = 0; (at = bytes.find(from, at)) != std::string::npos; at += to.size()) {
    bytes.replace(at, from.size(), to);
    if (!all) break;
  }
  return bytes;
}

// The first `count` lines of `bytes`.
std::string FirstLines(const std::string& bytes, int count) {
  // The cut falls behind a CR LF, so a byte appended to the result stands at the start of a new
  // line.
  std::size_t end = 0;
  for (int line = 0; line < count; ++line) end = bytes.find("\r\n", end) + 2;
  return bytes.substr(0, end);
}

struct Case {
  const char* title;
  std::string bytes;
  Kind kind;
  std::vector<std::string> differences = {};
  int line = 0;
  std::string damage = {};
  bool whole = true;
};

TEST(NewFileReaderTest, ExactNotExactOrDamaged) {
  const std::string exact = testing::NewFile();  // 255 records 1, 2, 3, 4, 12.5, .25
  // The leading CR LF ties the match to the start of a line. The replacements keep the second
  // field in its place, so only the number itself changes.
  const std::string first_record = "\r\n 1             2 ";
  const Case cases[] = {
      {"the writer's bytes", exact, Kind::kExact},
      {"LF line ends", Replaced(exact, "\r\n", "\n"), Kind::kNotExact, {"LF line ends"}},
      {"CR line ends, blanks doubled",
       Replaced(Replaced(exact, "\r\n", "\r"), "  ", "    "),
       Kind::kNotExact,
       {"CR line ends", "blanks"}},
      {"trailing blanks gone, no line end at the end",
       Replaced(exact.substr(0, exact.size() - 2), " \r\n", "\r\n"),
       Kind::kNotExact,
       {"no line end after the last line", "blanks"}},
      {"commas between the fields",
       Replaced(exact, expected::kFractionRecordLine, "1,2,3,4,12.5,.25,U\r\n", false),
       Kind::kNotExact,
       {"commas"}},
      {"other number text for the same values",
       Replaced(Replaced(exact, " 12.5 ", "+12.50", false), " 99 ", " 99.0", false),
       Kind::kNotExact,
       {"number text"}},
      {"an end-of-file mark and anything after it",
       exact + "\r\n  \x1A" + "anything",
       Kind::kNotExact,
       {"bytes after the last line"}},
      {"cut to ten lines",
       FirstLines(exact, 10),
       Kind::kDamaged,
       {},
       11,
       "missing: the file ends after line 10"},
      {"an end mark inside",
       FirstLines(exact, 40) + "\x1A" + exact,
       Kind::kDamaged,
       {},
       41,
       "cut short by an end-of-file mark (1Ah)"},
      {"a record of six fields",
       Replaced(exact, "3             4 ", "34", false),
       Kind::kDamaged,
       {},
       11,
       "6 fields, not 7"},
      {"two header values on a line",
       Replaced(exact, " 60 \r\n", " 60 0\r\n"),
       Kind::kDamaged,
       {},
       1,
       "2 fields, not 1"},
      {"a fraction in an integer field",
       Replaced(exact, first_record, "\r\n 1.5           2 ", false),
       Kind::kDamaged,
       {},
       11,
       "field 1: '1.5' is not a whole number"},
      {"too big for 16 bits",
       Replaced(exact, first_record, "\r\n 40000         2 ", false),
       Kind::kDamaged,
       {},
       11,
       "field 1: '40000' does not fit a 16-bit field"},
      {"too big for a real",
       Replaced(exact, " 12.5 ", " 1E39 ", false),
       Kind::kDamaged,
       {},
       11,
       "field 5: '1E39' does not fit a 32-bit real field"},
      {"not a number",
       Replaced(exact, " .25 ", " .25x", false),
       Kind::kDamaged,
       {},
       11,
       "field 6: '.25x' is not a number"},
      {"another block location",
       Replaced(exact, "U\r\n", "V\r\n", false),
       Kind::kDamaged,
       {},
       11,
       "field 7: 'V' is not the block location U"},
      {"another header value",
       Replaced(exact, " 99 \r\n", " 98 \r\n", false),
       Kind::kDamaged,
       {},
       3,
       "'98' is not the value of this line"},
      {"text after the last line",
       exact + "\r\nmore\r\n",
       Kind::kDamaged,
       {},
       267,
       "text after the last record line"},
      {"a file that goes on",
       exact,
       Kind::kDamaged,
       {},
       266,
       "text after the last record line",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RecordStore store = MakeStartedRecordStore();
    ResetFailures();
    const NewFileVerdict verdict = ReadNewFile(c.bytes, c.whole, store);
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.differences, c.differences);
    EXPECT_EQ(verdict.line, c.line);
    EXPECT_EQ(verdict.damage, c.damage);
    // A number such as 1E39 overflows while it is read; that belongs in the verdict and must not
    // stay pending for later code.
    EXPECT_EQ(ThreadFailureState().pending_arithmetic_code, 0);
  }
}

// The values read are those the lines hold, so that the exact form can be written from them.
TEST(NewFileReaderTest, HoldsTheValuesOfTheLines) {
  RecordStore store = MakeStartedRecordStore();
  const std::string bytes =
      std::string(expected::kHeaderLines) + std::string(expected::kMixedRecordLine);
  std::string rest;
  // Record 1 differs from the 254 that follow, so a mix-up of the first and last rows would show.
  for (int record = 2; record <= kRecordCount; ++record) rest += expected::kFractionRecordLine;
  ASSERT_EQ(ReadNewFile(bytes + rest, true, store).kind, Kind::kExact);
  const ConversionRecord& first = (*store.Records)[1];
  EXPECT_EQ(first.IntField1, 12);
  EXPECT_EQ(first.IntField2, -3);
  EXPECT_EQ(first.IntField4, 255);
  const ConversionRecord& last = (*store.Records)[255];
  EXPECT_EQ(last.RealField1, 12.5f);
  EXPECT_EQ(last.RealField2, 0.25f);
}

}  // namespace
}  // namespace powconv
