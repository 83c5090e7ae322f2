/*
 * Runs the reader of old files on text held in memory. Files built with a different value in each
 * field show which field landed where; the fixture's Read turns a raised Failure into its code,
 * while the store and the read position keep what the reader left in them. On that base the tests
 * check separators, short files, rounding, values that do not fit and the calls to an observer.
 * The last test asks only whether a text begins with the header of the new structure.
 */
#include "datafiles/old_data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "datafiles/expected_new_file.h"
#include "errors/failure.h"

namespace powconv {
namespace {

// `count` fields, six to a line: field n of record r is 100 * r + n for the integers (so each
// fits) and r + n / 8 for the singles (exact binary32 values).
std::string OldFile(int count) {
  // Index 10 is field 5 of record 2 and gives 2.625, as 5 * 125 supplies the decimals. Lines end
  // after field 6, so a count that is no multiple of 6 leaves the text ending in a comma.
  std::string text;
  for (int index = 0; index < count; ++index) {
    const int record = index / kFieldsPerRecord + 1;
    const int field = index % kFieldsPerRecord + 1;
    text += field <= 4 ? std::to_string(100 * record + field)
                       : std::to_string(record) + "." + std::to_string(field * 125);
    text += field == kFieldsPerRecord ? "\r\n" : ",";
  }
  return text;
}

class OldDataFileTest : public ::testing::Test {
 protected:
  // The failure state belongs to the thread and would otherwise carry over from one test to the
  // next.
  void SetUp() override { ResetFailures(); }

  // Reads `text` and returns the code raised, 0 when the read succeeded.
  ErrorCodeValue Read(const std::string& text) {
    MemoryByteSource source(text);
    try {
      // The reader fills where_ also when it throws, so a test can ask afterwards which field was
      // at fault.
      ReadRecords(store_, source, &where_);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.step(), 1085);
      return failure.code();
    }
    return 0;
  }

  const ConversionRecord& Row(int row) const { return (*store_.Records)[std::size_t(row)]; }

  RecordStore store_ = MakeStartedRecordStore();
  ReadPosition where_;
};

TEST_F(OldDataFileTest, ReadsAllRecordsAndIgnoresWhatFollows) {
  std::string text = OldFile(1530);
  text.resize(text.size() - 2);  // no line end after the last field
  for (const std::string& tail : {std::string(), std::string("\r\n"), std::string(",1,2,3 junk")}) {
    ASSERT_EQ(Read(text + tail), 0) << tail;
    EXPECT_EQ(Row(1).IntField1, 101);
    EXPECT_EQ(Row(1).RealField1, 1.625f);
    EXPECT_EQ(Row(255).IntField4, 25504);
    EXPECT_EQ(Row(255).RealField2, 255.75f);
    EXPECT_EQ(Row(255).BlockLocation, "U");
  }
}

TEST_F(OldDataFileTest, OneLineOfCommasReadsTheSame) {
  std::string text = OldFile(1530);
  // Each CR LF becomes a single comma; two commas would add an empty field, which reads as zero,
  // and shift all that follow.
  std::replace(text.begin(), text.end(), '\r', ',');
  std::erase(text, '\n');
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(Row(200).IntField3, 20003);
  EXPECT_EQ(Row(200).RealField2, 200.75f);
}

TEST_F(OldDataFileTest, AShortFileFailsWith62AtTheMissingField) {
  // 1529 fields are one short of 255 * 6, so only field 6 of record 255 is missing and the five
  // before it are already stored.
  ASSERT_EQ(Read(OldFile(1529)), kCodeInputPastEnd);
  EXPECT_EQ(where_.record, 255);
  EXPECT_EQ(where_.field, 6);
  EXPECT_EQ(Row(254).RealField2, 254.75f);
  EXPECT_EQ(Row(255).RealField1, 255.625f);

  ASSERT_EQ(Read(""), kCodeInputPastEnd);
  EXPECT_EQ(where_.record, 1);
  EXPECT_EQ(where_.field, 1);
}

TEST_F(OldDataFileTest, AnEmptyLineAddsAFieldOfZero) {
  std::string text = OldFile(1530);
  // The empty line counts as one field: record 2 becomes 0, 201, 202, 203, 204, 2.625, and the
  // last field of the file is left unread.
  text.insert(text.find("\r\n") + 2, "\r\n");  // after record 1
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(Row(2).IntField1, 0);
  EXPECT_EQ(Row(2).IntField2, 201);
  EXPECT_EQ(Row(2).RealField2, 2.625f);
}

TEST_F(OldDataFileTest, IntegerFieldsRoundToNearestEven) {
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. -1E-50 is too small for a
  // binary32 value and becomes zero but keeps its sign.
  const std::string record = "2.5,3.5,-0.5,32767.4,0.1,-1E-50\r\n";
  ASSERT_EQ(Read(record + OldFile(1530)), 0);
  EXPECT_EQ(Row(1).IntField1, 2);
  EXPECT_EQ(Row(1).IntField2, 4);
  EXPECT_EQ(Row(1).IntField3, 0);
  EXPECT_EQ(Row(1).IntField4, 32767);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(Row(1).RealField1), 0x3DCCCCCDu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(Row(1).RealField2), 0x80000000u);  // -0
}

TEST_F(OldDataFileTest, AMisfitIsReportedAfterItsWholeRecord) {
  struct Case {
    const char* what;
    std::string record7;
    bool file_ends_in_record;
    int misfit_field;
  };
  // 32767.5 rounds to the even 32768, which no longer fits. In the last case the text also ends
  // too early, yet the overflow met before that is what gets raised.
  const Case cases[] = {
      {"integer too large", "32768,2,3,4,5,6", false, 1},
      {"integer rounds out of range", "1,32767.5,3,4,5,6", false, 2},
      {"single overflows", "1,2,3,4,1E39,6", false, 5},
      {"two misfits: the first is named", "1,2,40000,-40000,5,6", false, 3},
      {"the file ends within the record", "1,2,3,40000", true, 4},
  };
  for (const Case& row : cases) {
    std::string text = OldFile(36) + row.record7;
    // OldFile(42) is a prefix of the full file, so the rest begins with record 8.
    if (!row.file_ends_in_record) text += "\r\n" + OldFile(1530).substr(OldFile(42).size());
    store_ = MakeStartedRecordStore();
    EXPECT_EQ(Read(text), kCodeOverflow) << row.what;
    EXPECT_EQ(where_.record, 7) << row.what;
    EXPECT_EQ(where_.field, row.misfit_field) << row.what;
    EXPECT_EQ(ThreadFailureState().pending_arithmetic_code, 0) << row.what;
    if (!row.file_ends_in_record) {
      EXPECT_EQ(Row(7).RealField2, 6.0f) << row.what;
    }
    EXPECT_EQ(Row(8).IntField1, 0) << row.what;  // reading stopped after record 7
  }
  EXPECT_EQ(Row(7).IntField3, 3);
}

TEST_F(OldDataFileTest, TheLowestIntegerAcceptsAHalfBelowIt) {
  // substr(4) drops "101,", the field being replaced. -32768.5 is a tie that goes to the even
  // -32768, while 32767.5 goes up and out of range.
  ASSERT_EQ(Read("-32768.5," + OldFile(1530).substr(4)), 0);
  EXPECT_EQ(Row(1).IntField1, -32768);
}

// Keeps what the reader tells about each field.
class FieldLog final : public FieldObserver {
 public:
  struct Seen {
    int record;
    int field;
    std::string text;
    double stored;
    bool fits;
  };
  void FieldStored(const ReadPosition& where, std::string_view text, bool /*plain*/,
                   const ConversionRecord& record, bool fits) override {
    seen.push_back({where.record, where.field, std::string(text),
                    StoredFieldValue(record, where.field).ToDouble(), fits});
  }
  std::vector<Seen> seen;
};

TEST_F(OldDataFileTest, TellsTheObserverEveryFieldAsStored) {
  const std::string text =
      OldFile(36) + "2.5 , 12abc,,40000,0.1,-1E39\r\n" + OldFile(1530).substr(OldFile(42).size());
  MemoryByteSource source(text);
  FieldLog log;
  EXPECT_THROW(ReadRecords(store_, source, &where_, &log), Failure);
  EXPECT_EQ(where_.field, 4);  // the first misfit, as without an observer
  ASSERT_EQ(log.seen.size(), 42u);
  const FieldLog::Seen& first = log.seen[0];
  EXPECT_EQ((std::tuple(first.record, first.field, first.text, first.stored, first.fits)),
            std::tuple(1, 1, std::string("101"), 101.0, true));
  // Misfits are stored too: 40000 as -32768 and -1E39 as the lowest finite single. Fields 5 and 6
  // are reported although field 4 already failed to fit.
  const std::vector<std::tuple<std::string, double, bool>> record7 = {
      {"2.5", 2, true},         {"12abc", 12, true},         {"", 0, true},
      {"40000", -32768, false}, {"0.1", double(0.1f), true}, {"-1E39", -FLT_MAX, false},
  };
  for (int field = 1; field <= 6; ++field) {
    const FieldLog::Seen& seen = log.seen[std::size_t(36 + field - 1)];
    EXPECT_EQ(std::tuple(seen.record, seen.field), std::tuple(7, field));
    EXPECT_EQ(std::tuple(seen.text, seen.stored, seen.fits), record7[std::size_t(field - 1)]);
  }
}

TEST_F(OldDataFileTest, KnowsTheNewStructureByItsFirstTenFields) {
  const std::string header(expected::kHeaderLines);
  const std::string records = std::string(expected::kFractionRecordLine) + "...";
  const struct {
    const char* what;
    std::string text;
    bool is_new;
  } cases[] = {
      {"as written", header + records, true},
      {"LF line ends", std::regex_replace(header + records, std::regex("\r\n"), "\n"), true},
      {"trailing blanks stripped", std::regex_replace(header, std::regex(" \r\n"), "\r\n"), true},
      {"on one line", "60,.00041,99,99,.0022,.0017,.0011,.00075,.00056,99", true},
      {"an old file that starts with 60", "60,1,2,3,4,5\r\n" + OldFile(1524), false},
      {"nine header lines only", header.substr(0, header.rfind(" 99")), false},
      {"a factor changed", std::regex_replace(header, std::regex("E-004"), "E-003"), false},
      {"an overflow where a factor stands", "60,1E39,99", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    MemoryByteSource source(c.text);
    EXPECT_EQ(StartsWithNewStructureHeader(source, store_), c.is_new) << c.what;
    // Asking must leave no trace: 1E39 makes the answer false, not a failure.
    EXPECT_EQ(ThreadFailureState().pending_arithmetic_code, 0) << c.what;
    EXPECT_EQ(ThreadFailureState().error_code, 0) << c.what;
  }
}

}  // namespace
}  // namespace powconv
