/*
 * Builds a RecordStore ready for use, with its table, header value, cable rows and block
 * locations. CreateRecordTable must run before MarkBlockLocations, which walks the table up to
 * RecordCount.
 */
#include "datafiles/record_store.h"

#include <new>

#include "errors/failure.h"

namespace powconv {

namespace {

std::unique_ptr<RecordTable> AllocateTable() {
  // Gives null instead of throwing when memory runs out, which CreateRecordTable turns into its
  // own error code.
  return std::unique_ptr<RecordTable>(new (std::nothrow) RecordTable());
}

AllocatorSeam<TableAllocator> table_allocation{AllocateTable};

struct CableConstant {
  int row;
  const char* name;
  double factor;  // the decimal constant as the nearest binary64
};

// Rows 2 to 9 first, then row 1: the order the start-up fills them in.
constexpr CableConstant kCableConstants[] = {
    {2, "MISC_1", 99},  {3, "MISC_2", 99}, {4, "412", .0022},
    {5, "500", .0017},  {6, "625", .0011}, {7, "750", .00075},
    {8, "875", .00056}, {9, "MISC_3", 99}, {1, "1000", .00041},
};

}  // namespace

AllocatorSeam<TableAllocator>& TableAllocation() { return table_allocation; }

void CreateRecordTable(RecordStore& store) {
  // Set before the allocation, so after a failure the count is 255 while Records is still what it
  // was.
  store.RecordCount = kRecordCount;
  std::unique_ptr<RecordTable> table = table_allocation.current()();
  if (table == nullptr) RaiseError(kCodeOutOfMemory);
  store.Records = std::move(table);
}

void FillCableFactors(RecordStore& store) {
  for (const CableConstant& constant : kCableConstants) {
    // Narrowed to binary32 here; the header checks of both readers compare a file's fields with
    // exactly this float.
    store.Cables[static_cast<std::size_t>(constant.row)].CableFactor =
        static_cast<float>(constant.factor);
  }
}

void FillCableNames(RecordStore& store) {
  for (const CableConstant& constant : kCableConstants) {
    store.Cables[static_cast<std::size_t>(constant.row)].CableName = constant.name;
  }
}

void MarkBlockLocations(RecordStore& store) {
  // Rows count from 1, so row 0 stays as allocated.
  for (int row = 1; row <= store.RecordCount; ++row) {
    (*store.Records)[static_cast<std::size_t>(row)].BlockLocation = "U";
  }
}

RecordStore MakeStartedRecordStore() {
  RecordStore store;
  store.HeaderValue = kHeaderValue;
  CreateRecordTable(store);
  FillCableFactors(store);
  FillCableNames(store);
  MarkBlockLocations(store);
  return store;
}

}  // namespace powconv
