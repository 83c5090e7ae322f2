// The record store: the RecordTable with its 255 records, the CableTable whose nine factors every
// new file carries, HeaderValue and RecordCount. Created once at start-up; the reader overwrites
// the numeric fields of the records, the writer only reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "errors/scoped_allocator.h"

namespace powconv {

inline constexpr int kRecordCount = 255;
inline constexpr int kCableRowCount = 9;
inline constexpr int kFieldsPerRecord = 6;
// The first line of every new file.
inline constexpr float kHeaderValue = 60.0f;

struct ConversionRecord {
  std::int16_t IntField1 = 0;
  std::int16_t IntField2 = 0;
  std::int16_t IntField3 = 0;
  std::int16_t IntField4 = 0;
  float RealField1 = 0.0f;
  float RealField2 = 0.0f;
  std::string BlockLocation;
};

struct CableRow {
  std::string CableName;
  float CableFactor = 0.0f;
};

// Rows 0 to 255; rows 1 to RecordCount are the records, row 0 is never read or written.
using RecordTable = std::array<ConversionRecord, kRecordCount + 1>;

// Rows 0 to 9; rows 1 to 9 are the cable rows.
using CableTable = std::array<CableRow, kCableRowCount + 1>;

struct RecordStore {
  float HeaderValue = 0.0f;
  int RecordCount = 0;
  std::unique_ptr<RecordTable> Records;  // null until CreateRecordTable
  CableTable Cables;
};

// Gets the memory for a RecordTable, or null when there is none; tests replace it to make the
// allocation fail.
using TableAllocator = std::unique_ptr<RecordTable> (*)();

// The seam CreateRecordTable takes its memory through.
AllocatorSeam<TableAllocator>& TableAllocation();

// Installs an allocator for CreateRecordTable while it lives.
using ScopedTableAllocator = ScopedAllocator<TableAllocator, TableAllocation>;

// Sets RecordCount to 255 and creates rows 0 to 255, every number 0 and every text empty.
// Raises code 7 when the memory cannot be had.
void CreateRecordTable(RecordStore& store);

// Sets the CableFactor column of rows 2 to 9, then row 1: each decimal constant held as the
// nearest binary64 and rounded once to binary32.
void FillCableFactors(RecordStore& store);

// Sets the CableName column of rows 2 to 9, then row 1.
void FillCableNames(RecordStore& store);

// Sets BlockLocation to "U" in rows 1 to RecordCount; row 0 stays empty.
void MarkBlockLocations(RecordStore& store);

// A store as the start-up steps leave it: HeaderValue 60, the table created, the cable table
// filled and the block locations marked. Raises code 7 as CreateRecordTable does.
RecordStore MakeStartedRecordStore();

}  // namespace powconv
