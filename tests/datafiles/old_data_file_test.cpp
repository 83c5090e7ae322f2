#include "datafiles/old_data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "errors/failure.h"

namespace powconv {
namespace {

// `count` fields, six to a line: field n of record r is 100 * r + n for the integers (so each
// fits) and r + n / 8 for the singles (exact binary32 values).
std::string OldFile(int count) {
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
  void SetUp() override { ResetFailures(); }

  // Reads `text` and returns the code raised, 0 when the read succeeded.
  ErrorCodeValue Read(const std::string& text) {
    MemoryByteSource source(text);
    try {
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
  std::replace(text.begin(), text.end(), '\r', ',');
  std::erase(text, '\n');
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(Row(200).IntField3, 20003);
  EXPECT_EQ(Row(200).RealField2, 200.75f);
}

TEST_F(OldDataFileTest, AShortFileFailsWith62AtTheMissingField) {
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
  text.insert(text.find("\r\n") + 2, "\r\n");  // after record 1
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(Row(2).IntField1, 0);
  EXPECT_EQ(Row(2).IntField2, 201);
  EXPECT_EQ(Row(2).RealField2, 2.625f);
}

TEST_F(OldDataFileTest, IntegerFieldsRoundToNearestEven) {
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
  const Case cases[] = {
      {"integer too large", "32768,2,3,4,5,6", false, 1},
      {"integer rounds out of range", "1,32767.5,3,4,5,6", false, 2},
      {"single overflows", "1,2,3,4,1E39,6", false, 5},
      {"two misfits: the first is named", "1,2,40000,-40000,5,6", false, 3},
      {"the file ends within the record", "1,2,3,40000", true, 4},
  };
  for (const Case& row : cases) {
    std::string text = OldFile(36) + row.record7;
    if (!row.file_ends_in_record) text += "\r\n" + OldFile(1530).substr(OldFile(42).size());
    store_ = MakeStartedRecordStore();
    EXPECT_EQ(Read(text), kCodeOverflow) << row.what;
    EXPECT_EQ(where_.record, 7) << row.what;
    EXPECT_EQ(where_.field, row.misfit_field) << row.what;
    EXPECT_EQ(Failures().pending_arithmetic_code, 0) << row.what;
    if (!row.file_ends_in_record) {
      EXPECT_EQ(Row(7).RealField2, 6.0f) << row.what;
    }
    EXPECT_EQ(Row(8).IntField1, 0) << row.what;  // reading stopped after record 7
  }
  EXPECT_EQ(Row(7).IntField3, 3);
}

TEST_F(OldDataFileTest, TheLowestIntegerAcceptsAHalfBelowIt) {
  ASSERT_EQ(Read("-32768.5," + OldFile(1530).substr(4)), 0);
  EXPECT_EQ(Row(1).IntField1, -32768);
}

}  // namespace
}  // namespace powconv
