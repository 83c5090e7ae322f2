/*
 * Checks what a record store holds before any file is read, and what happens when its table cannot
 * be allocated. Floating values are compared by their bit patterns, since == would accept -0 for
 * +0. The records and cables are checked from row 1 on.
 */
#include "datafiles/record_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "errors/failure.h"

namespace powconv {
namespace {

TEST(RecordStoreTest, StartUpLeavesZeroRecordsMarkedU) {
  const RecordStore store = MakeStartedRecordStore();
  EXPECT_EQ(std::bit_cast<std::uint32_t>(store.HeaderValue), 0x42700000u);
  EXPECT_EQ(store.RecordCount, 255);
  const RecordTable& rows = *store.Records;
  // Row 0 is part of the table but carries no U, so walks over the records start at 1.
  EXPECT_EQ(rows[0].BlockLocation, "");
  for (std::size_t row = 1; row <= 255; ++row) {
    const ConversionRecord& record = rows[row];
    EXPECT_EQ(record.IntField1 | record.IntField2 | record.IntField3 | record.IntField4, 0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(record.RealField1), 0u);  // +0, not -0
    EXPECT_EQ(std::bit_cast<std::uint32_t>(record.RealField2), 0u);
    EXPECT_EQ(record.BlockLocation, "U");
  }
}

TEST(RecordStoreTest, CableFactorsHoldTheRoundedBinary32Patterns) {
  const RecordStore store = MakeStartedRecordStore();
  // 0x42C60000 is 99, the factor of the three MISC rows; 0x3B102DE0 is .0022 rounded to binary32.
  const std::uint32_t expected[] = {0x39D6F545, 0x42C60000, 0x42C60000, 0x3B102DE0, 0x3ADED289,
                                    0x3A902DE0, 0x3A449BA6, 0x3A12CCF7, 0x42C60000};
  const char* names[] = {"1000", "MISC_1", "MISC_2", "412", "500", "625", "750", "875", "MISC_3"};
  for (std::size_t row = 1; row <= 9; ++row) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(store.Cables[row].CableFactor), expected[row - 1])
        << "row " << row;
    EXPECT_EQ(store.Cables[row].CableName, names[row - 1]);
  }
}

TEST(RecordStoreTest, NoMemoryForTheTableRaisesCode7) {
  ResetFailures();
  RecordStore store;
  ErrorCodeValue code = 0;
  try {
    // An empty pointer plays the part of a failed allocation. The object lives in the try block,
    // so it is gone again before the checks, also when the call throws.
    const ScopedTableAllocator no_memory([] { return std::unique_ptr<RecordTable>(); });
    CreateRecordTable(store);
  } catch (const Failure& failure) {
    code = failure.code();
  }
  EXPECT_EQ(code, 7);
  EXPECT_EQ(store.Records, nullptr);
}

}  // namespace
}  // namespace powconv
