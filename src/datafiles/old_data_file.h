// The reader of the old structure (2.0): the first 1530 numeric fields of a file, six to a
// record, into rows 1 to 255 of the RecordTable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "datafiles/record_store.h"
#include "files/file_system.h"
#include "textio/byte_source.h"
#include "textio/extended.h"

namespace powconv {

class ChannelTable;

// Where reading stands: record 1..255 and field 1..6 of the field being read, or after a pending
// overflow, the first field that did not fit.
struct ReadPosition {
  int record = 0;
  int field = 0;
};

// A field's value as stored: the 16-bit integer of fields 1 to 4 or the binary32 of fields 5
// and 6, widened only by an observer that needs it.
struct StoredValue {
  bool single = false;
  std::int16_t integer = 0;
  float real = 0;

  // The value, widened exactly.
  Extended Widened() const {
    return single ? Extended::FromSingle(real) : Extended::FromInt16(integer);
  }
};

// Told about each field as the reader stores it, so that a caller can judge the file's text
// without reading it twice.
class FieldObserver {
 public:
  virtual ~FieldObserver() = default;

  // Field `where` had the text `text`, a plain number when `plain` (IsPlainNumber), and was
  // stored as `stored`; `fits` is false when it did not fit
  // its field, which fails the record with 6.
  virtual void FieldStored(const ReadPosition& where, std::string_view text, bool plain,
                           StoredValue stored, bool fits) = 0;
};

// Reads records 1 to 255 from `source` into the store, each field stored before the next is
// read. Raises 62 when the input ends before a field, 6 after the rest of a record whose value
// did not fit (winning over a later failure of that record), or a read failure's code. `where`,
// when given, tells the record and field of the failure; `observer`, when given, hears of every
// field stored.
void ReadRecords(RecordStore& store, ByteSource& source, ReadPosition* where = nullptr,
                 FieldObserver* observer = nullptr);
// The same for the batch's file source, read without a virtual call.
void ReadRecords(RecordStore& store, FileByteSource& source, ReadPosition* where = nullptr,
                 FieldObserver* observer = nullptr);

// True when the first ten fields of `source`, read as ReadRecords reads fields and each stored
// as a binary32 field would be, are exactly the store's HeaderValue and its nine cable factors:
// the file is in the new structure, whatever its line ends and blanks. Consumes those fields;
// raises only the code of a failed read (an input that ends first is not in the new structure).
bool StartsWithNewStructureHeader(ByteSource& source, const RecordStore& store);

// The dialogue's loading, steps 1080 to 1130: opens `data_file_name` as channel 1 of `channels`
// for input, reads the records under step 1085 (a device without input fails there, with 54)
// and closes all channels. A failure leaves channel 1 open (unless the opening itself failed).
// Returns the file read (device and inode), for a later save under the same name; nullopt for a
// device.
std::optional<FileInfo> ReadOldDataFile(ChannelTable& channels, RecordStore& store,
                                        std::string_view data_file_name);

}  // namespace powconv
