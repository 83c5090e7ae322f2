/*
 * Checks the text of the new structure against lines written by hand and against a second way of
 * producing it. A store is filled, NewStructureText turns it into one string, and the tests
 * compare whole lines, so blanks and line ends count too. For values too varied to write out by
 * hand, WriteNewStructure prints the same store to a target that collects the items, and both
 * texts must agree.
 */
#include "datafiles/new_data_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "datafiles/expected_new_file.h"
#include "errors/failure.h"

namespace powconv {
namespace {

using expected::kFractionRecordLine;
using expected::kHeaderLines;
using expected::kMixedRecordLine;
using expected::kZeroRecordLine;

// BlockLocation is left as it was, so a row of a started store keeps its U at column 84.
void SetRecord(ConversionRecord& record, std::int16_t a, std::int16_t b, std::int16_t c,
               std::int16_t d, float e, float f) {
  record.IntField1 = a;
  record.IntField2 = b;
  record.IntField3 = c;
  record.IntField4 = d;
  record.RealField1 = e;
  record.RealField2 = f;
}

// Line `number` (1-based) of a file written with CR LF line ends.
std::string Line(const std::string& text, int number) {
  std::size_t start = 0;
  for (int line = 1; line < number; ++line) start = text.find("\r\n", start) + 2;
  return text.substr(start, text.find("\r\n", start) + 2 - start);
}

TEST(NewDataFileTest, AStoreOfZerosGivesTheHeaderAnd255IdenticalLines) {
  const std::string text = NewStructureText(MakeStartedRecordStore());
  // Hand-typed blanks are easy to miscount: 84 columns, the U and CR LF make 87.
  ASSERT_EQ(kZeroRecordLine.size(), 87u);
  std::string expected(kHeaderLines);
  for (int record = 1; record <= 255; ++record) expected += kZeroRecordLine;
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.substr(0, 6), std::string("\x20\x36\x30\x20\x0D\x0A"));
}

TEST(NewDataFileTest, RecordLinesKeepTheirZones) {
  RecordStore store = MakeStartedRecordStore();
  RecordTable& rows = *store.Records;
  SetRecord(rows[1], 1, 2, 3, 4, 12.5f, 0.25f);
  SetRecord(rows[2], 12, -3, 0, 255, 0, 0);
  SetRecord(rows[3], -32768, 32767, -1, 0, static_cast<float>(.0022), -2.75f);
  const std::string text = NewStructureText(store);

  EXPECT_EQ(Line(text, 11), kFractionRecordLine);
  EXPECT_EQ(Line(text, 12), kMixedRecordLine);
  // A 24-character number at column 56 ends at 80; its comma writes 4 blanks to reach 84.
  EXPECT_EQ(Line(text, 13).substr(42), " 0" + std::string(12, ' ') + " 2.199999988079071E-003 " +
                                           "    -2.75" + std::string(9, ' ') + "U\r\n");
  EXPECT_EQ(Line(text, 14), kZeroRecordLine);
}

// The new structure printed one item at a time, as a channel takes it.
class ItemByItemTarget final : public LinePrintTarget {
 public:
  std::string text;

 protected:
  void Write(std::string_view bytes) override {
    text += bytes;
    // Counts the bytes since the last line end, so that Column() gives 0 at the start of a line
    // and 14 at the second zone.
    column_ = static_cast<std::uint16_t>(column_ + bytes.size());
  }
  void WriteLineEnd() override {
    text += "\r\n";
    column_ = 0;
  }
  std::uint16_t Column() const override { return column_; }

 private:
  std::uint16_t column_ = 0;
};

TEST(NewDataFileTest, TheBufferHoldsWhatTheItemsOneByOneWrite) {
  RecordStore store = MakeStartedRecordStore();
  std::mt19937 random(20261221);
  const std::int16_t edges[] = {0, 1, -1, 9, 10, 99, 100, -9999, 10000, 32767, -32768};
  for (int row = 1; row <= store.RecordCount; ++row) {
    ConversionRecord& record = (*store.Records)[static_cast<std::size_t>(row)];
    const auto any_integer = [&] {
      // Every third row draws from edge values such as 9 and 10, where the text grows by a digit;
      // the other rows take any 16-bit pattern.
      return row % 3 == 0 ? edges[random() % std::size(edges)]
                          : static_cast<std::int16_t>(random());
    };
    // Singles of every text length: whole, short fractions and any finite bit pattern.
    const auto any_single = [&] {
      float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
      // The shift, 1 to 21 bits in these rows, gives whole numbers of many lengths; the next line
      // gives eighths from 0 to 124.875.
      if (row % 4 == 1) value = static_cast<float>(static_cast<std::int32_t>(random()) >> (row % 24));
      if (row % 4 == 2) value = static_cast<float>(random() % 1000) / 8;
      return std::isfinite(value) ? value : 0.5f;
    };
    SetRecord(record, any_integer(), any_integer(), any_integer(), any_integer(), any_single(),
              any_single());
    record.BlockLocation = std::string(static_cast<std::size_t>(row % 41), 'A' + row % 26);
  }
  ItemByItemTarget items;
  WriteNewStructure(store, items);
  EXPECT_EQ(NewStructureText(store), items.text);
}

}  // namespace
}  // namespace powconv
