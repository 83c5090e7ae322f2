// The texts of show and diff over stores of both structures, extreme values included.
#include "cli/show_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <string>

#include "cli/value_diff.h"

namespace powconv {
namespace {

// A started store whose records hold every extreme a field can: the integer limits, the largest
// and smallest binary32, a subnormal, negative zero, and a long positional real.
RecordStore ExtremeStore() {
  RecordStore store = MakeStartedRecordStore();
  // bit_cast of 1 gives the smallest subnormal, which prints as 1e-45. Record r takes element r %
  // 8 in one real and (r + 3) % 8 in the other, so both columns go through all eight: record 1
  // holds -FLT_MAX and -0.
  const float reals[] = {FLT_MAX, -FLT_MAX,         FLT_MIN, std::bit_cast<float>(1u),
                         -0.0f,   -0.000012345678f, 0.1f,    123456790.0f};
  for (int row = 1; row <= kRecordCount; ++row) {
    // Records count from 1; element 0 is left alone.
    ConversionRecord& record = (*store.Records)[static_cast<std::size_t>(row)];
    record.IntField1 = -32768;
    record.IntField2 = 32767;
    record.IntField3 = static_cast<std::int16_t>(row);
    record.IntField4 = static_cast<std::int16_t>(-row);
    record.RealField1 = reals[row % 8];
    record.RealField2 = reals[(row + 3) % 8];
  }
  return store;
}

std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  for (std::size_t start = 0, stop; (stop = text.find(end, start)) != std::string::npos;
       start = stop + end.size()) {
    lines.push_back(text.substr(start, stop - start));
  }
  return lines;
}

TEST(ShowTextTest, TableOfEitherStructureFitsEightyColumns) {
  const RecordStore store = ExtremeStore();
  for (const FileStructure structure : {FileStructure::kOld, FileStructure::kNew}) {
    const std::vector<std::string> lines = Lines(ShowText({"x.pow", structure, store}, {}, false));
    // The old structure has 3 lines before its 255 records: title, blank line and headings. The
    // new one has 15, since the header value and the cable table come first.
    ASSERT_EQ(lines.size(), structure == FileStructure::kOld ? 258u : 270u);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  }
  const std::vector<std::string> old_lines =
      Lines(ShowText({"x.pow", FileStructure::kOld, store}, {}, false));
  EXPECT_EQ(old_lines[0], "x.pow: old structure (2.0)");
  EXPECT_EQ(old_lines[2],
            "record    int1    int2    int3    int4            real1            real2");
  EXPECT_EQ(old_lines[3],
            "     1  -32768   32767       1      -1   -3.4028235e+38               -0");
  // Index r + 2 is record r. Record 5 takes reals[5] and reals[(5 + 3) % 8] = reals[0], hence
  // -0.000012345678 and FLT_MAX.
  EXPECT_EQ(old_lines[7],
            "     5  -32768   32767       5      -5  -0.000012345678    3.4028235e+38");
  EXPECT_EQ(old_lines[9],
            "     7  -32768   32767       7      -7        123456790    1.1754944e-38");
  const std::string new_text = ShowText({"x.pow", FileStructure::kNew, store}, {}, false);
  EXPECT_TRUE(
      new_text.starts_with("x.pow: new structure (2.1)\nheader 60\n\n"
                           "cable  name    factor\n"
                           "    1  1000    0.00041\n"
                           "    2  MISC_1  99\n"))
      << new_text;
  // In the new structure record r stands at index r + 14, so 17 is record 3, with the smallest
  // subnormal, 0.1 and its block.
  EXPECT_EQ(Lines(new_text)[17],
            "     3  -32768   32767       3      -3            1e-45              0.1  U");
}

TEST(ShowTextTest, CsvRowsAndTheirNames) {
  RecordStore store = MakeStartedRecordStore();
  ConversionRecord& first = (*store.Records)[1];
  first = {1, -2, 3, -32768, 12.5f, 0.00041f, "U"};
  const ShowOptions csv{.format = ShowFormat::kCsv};
  const std::vector<std::string> rows =
      Lines(ShowText({"a.pow", FileStructure::kNew, store}, csv, false), "\r\n");
  // 255 and not 256: ShowText gives the rows alone, and the heading comes from
  // ShowFraming::Before.
  ASSERT_EQ(rows.size(), 255u);
  EXPECT_EQ(rows[0], "1,1,-2,3,-32768,12.5,0.00041,U");
  // A record that nothing has filled shows what a started store holds: zeros, and U as its block.
  EXPECT_EQ(rows[1], "2,0,0,0,0,0,0,U");
  // With several files every row names its file (by the quoting rule, then as RFC 4180 says),
  // and has the block column, empty for the old structure.
  const std::string named = ShowText({"a,\"b\".pow", FileStructure::kOld, store}, csv, true);
  // The name is put in single quotes first, giving 'a,"b".pow'; CSV then doubles the inner double
  // quotes and encloses the whole field in another pair.
  EXPECT_TRUE(named.starts_with("\"'a,\"\"b\"\".pow'\",1,1,-2,3,-32768,12.5,0.00041,\r\n"))
      << named.substr(0, 60);
  const ShowOptions cables{.format = ShowFormat::kCsv, .cables = true};
  EXPECT_EQ(ShowText({"a.pow", FileStructure::kOld, store}, cables, false), "");
  EXPECT_EQ(Lines(ShowText({"a.pow", FileStructure::kNew, store}, cables, false), "\r\n")[3],
            "4,412,0.0022");
}

TEST(ShowTextTest, JsonObjectOfTheNewStructure) {
  RecordStore store = MakeStartedRecordStore();
  (*store.Records)[255] = {7, 8, 9, 10, -0.0f, 1e-45f, "U"};
  const std::string json =
      ShowText({"a\x1b.pow", FileStructure::kNew, store}, {.format = ShowFormat::kJson}, false);
  // The escape byte is first spelled \033 by the shell-like quoting, then JSON doubles the
  // backslash; the C++ literal doubles each once more, hence four.
  EXPECT_TRUE(
      json.starts_with("{\"name\": \"'a'$'\\\\033''.pow'\", \"structure\": \"2.1\", "
                       "\"header\": 60,\n \"cables\": [\n  {\"cable\": 1, \"name\": "
                       "\"1000\", \"factor\": 0.00041},"))
      << json.substr(0, 200);
  // No line end closes the object, because ShowFraming writes what stands between and after the
  // files.
  EXPECT_TRUE(
      json.ends_with("\n  {\"record\": 255, \"int1\": 7, \"int2\": 8, \"int3\": 9, "
                     "\"int4\": 10, \"real1\": -0, \"real2\": 1e-45, \"block\": \"U\"}]}"))
      << json.substr(json.size() - 200);
}

TEST(ShowTextTest, FramingAroundAndBetweenFiles) {
  ShowFraming one_csv({.format = ShowFormat::kCsv}, 1);
  EXPECT_EQ(one_csv.Before(FileStructure::kOld), "record,int1,int2,int3,int4,real1,real2\r\n");
  // With several files the file and block columns appear even when the first is of the old
  // structure, since one heading has to serve the rows of all.
  ShowFraming csv({.format = ShowFormat::kCsv}, 3);
  EXPECT_EQ(csv.Before(FileStructure::kOld),
            "file,record,int1,int2,int3,int4,real1,real2,block\r\n");
  // Before remembers earlier calls: the first gives the heading, a later one nothing. It is
  // therefore to be called once for each file shown, in order.
  EXPECT_EQ(csv.Before(FileStructure::kNew), "");
  ShowFraming json({.format = ShowFormat::kJson}, 2);
  EXPECT_EQ(json.End(), "");  // no file shown: nothing at all
  EXPECT_EQ(json.Before(FileStructure::kOld), "[");
  EXPECT_EQ(json.Before(FileStructure::kNew), ",\n");
  EXPECT_EQ(json.End(), "]\n");
  ShowFraming table({}, 2);
  EXPECT_EQ(table.Before(FileStructure::kOld), "");
  EXPECT_EQ(table.Before(FileStructure::kOld), "\n");
}

TEST(ValueDifferencesTest, FieldByFieldAndTheNewStructuresExtras) {
  const RecordStore a = ExtremeStore();
  RecordStore b = ExtremeStore();
  (*b.Records)[13].RealField1 = 0.5f;
  (*b.Records)[4].RealField1 = 0.0f;  // -0 in a: the same value
  (*b.Records)[200].IntField3 = 7;
  (*b.Records)[9].BlockLocation = "X";
  b.HeaderValue = 61.0f;
  b.Cables[3].CableFactor = 98.0f;
  // An old file stores no header value, cables or blocks, so only the record fields that both
  // structures have are compared.
  EXPECT_EQ(ValueDifferences({"a", FileStructure::kOld, a}, {"b", FileStructure::kNew, b}),
            (std::vector<std::string>{"record 13, RealField1: -0.000012345678 | 0.5",
                                      "record 200, IntField3: 200 | 7"}));
  // Between two new files the lines come in a fixed order: header value, cables, then records by
  // number.
  EXPECT_EQ(
      ValueDifferences({"a", FileStructure::kNew, a}, {"b", FileStructure::kNew, b}),
      (std::vector<std::string>{
          "HeaderValue: 60 | 61", "cable 3, CableFactor: 99 | 98", "record 9, BlockLocation: U | X",
          "record 13, RealField1: -0.000012345678 | 0.5", "record 200, IntField3: 200 | 7"}));
  EXPECT_TRUE(
      ValueDifferences({"a", FileStructure::kNew, a}, {"a", FileStructure::kOld, a}).empty());
}

}  // namespace
}  // namespace powconv
