// The reader of the old structure (2.0): the first 1530 numeric fields of a file, six to a
// record, into rows 1 to 255 of the RecordTable.
#pragma once

#include <optional>
#include <string_view>

#include "datafiles/record_store.h"
#include "platform/file_system.h"
#include "textio/byte_source.h"

namespace powconv {

// Where reading stands: record 1..255 and field 1..6 of the field being read, or after a pending
// overflow, the first field that did not fit.
struct ReadPosition {
  int record = 0;
  int field = 0;
};

// Reads records 1 to 255 from `source` into the store, each field stored before the next is
// read. Raises 62 when the input ends before a field, 6 after the rest of a record whose value
// did not fit (winning over a later failure of that record), or a read failure's code. `where`,
// when given, tells the record and field of the failure.
void ReadRecords(RecordStore& store, ByteSource& source, ReadPosition* where = nullptr);

// The dialogue's loading, steps 1080 to 1130: opens `data_file_name` as channel 1 for input,
// reads the records under step 1085 (a device without input fails there, with 54) and closes
// all channels. A failure leaves channel 1 open (unless the opening itself failed). Returns the
// file read (device and inode), for a later save under the same name; nullopt for a device.
std::optional<FileInfo> ReadOldDataFile(RecordStore& store, std::string_view data_file_name);

}  // namespace powconv
