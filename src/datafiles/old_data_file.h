// The reader of the old structure (2.0): the first 1530 numeric fields of a file, six to a
// record, into rows 1 to 255 of the RecordTable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "datafiles/record_store.h"
#include "errors/failure.h"
#include "files/file_system.h"
#include "textio/byte_source.h"
#include "textio/extended.h"
#include "textio/field_reader.h"
#include "textio/number_field.h"

namespace powconv {

class ChannelTable;

// Where reading stands: record 1..255 and field 1..6 of the field being read, or after a pending
// overflow, the first field that did not fit.
struct ReadPosition {
  int record = 0;
  int field = 0;
};

// Field `field` (1 to 6) of `record` as stored, the 16-bit integer of fields 1 to 4 or the
// binary32 of fields 5 and 6, widened exactly.
Extended StoredFieldValue(const ConversionRecord& record, int field);

// Told about each field as the reader stores it, so that a caller can judge the file's text
// without reading it twice.
class FieldObserver {
 public:
  virtual ~FieldObserver() = default;

  // Field `where` had the text `text`, a plain number when `plain` (IsPlainNumber), and was
  // stored into `record` (StoredFieldValue tells the value); `fits` is false when it did not fit
  // its field, which fails the record with 6. (The record rather than the value, so that the
  // reader builds no value for an observer that seldom needs one.)
  virtual void FieldStored(const ReadPosition& where, std::string_view text, bool plain,
                           const ConversionRecord& record, bool fits) = 0;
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

// ReadRecords for a `Source` and an `Observer` (a FieldObserver, or a type with its FieldStored)
// known where it is called, so that their calls are direct and may be inlined there.
template <typename Source, typename Observer>
void ReadRecordsHeard(RecordStore& store, Source& source, ReadPosition* where, Observer* observer);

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

namespace old_data_file_detail {

inline constexpr StepNumber kStepReadRecord = 1085;

// Stores `value` into field `kField` (1 to 6) of the record. The field is known at compile
// time, so that no store chooses its member.
template <int kField>
void StoreField(ConversionRecord& record, const Extended& value) {
  if constexpr (kField <= 4) {
    std::int16_t ConversionRecord::*const kMembers[] = {
        &ConversionRecord::IntField1, &ConversionRecord::IntField2, &ConversionRecord::IntField3,
        &ConversionRecord::IntField4};
    record.*kMembers[kField - 1] = StoreIntegerField(value);
  } else {
    (kField == 5 ? record.RealField1 : record.RealField2) = StoreSingleField(value);
  }
}

// The observer of a reading that has none, so that the reading of each field knows it at
// compile time.
struct Unobserved {};

// Reads field `kField` of a record (its text where it stands in the source's bytes, or copied
// into `room`) and stores it at once, telling `observer` (never null) unless it is Unobserved;
// true when it fitted. The first fault of the statement stays the
// one pending (`pending`, the thread's), as if each store had noted its own.
template <int kField, typename Source, typename Observer>
bool ReadField(ConversionRecord& record, Source& source, ReadPosition& where, Observer* observer,
               FieldText& room, ErrorCodeValue& pending) {
  where.field = kField;
  const std::string_view text = ReadFieldText(source, room);
  const ErrorCodeValue earlier = std::exchange(pending, 0);
  constexpr bool kHeard = !std::is_same_v<Observer, Unobserved>;
  // The observer's judgement of the text comes from the same reading of it; the file source's
  // texts have the slack after them that a one-word load of a short text needs.
  constexpr bool kSlack = std::is_same_v<Source, FileByteSource>;
  const ParsedField parsed = !kHeard ? ParsedField{ParseNumber(text)}
                             : kSlack ? ParseFieldBeforeSlack(text)
                                      : ParseField(text);
  StoreField<kField>(record, parsed.value);
  const bool fits = pending == 0;
  if (earlier != 0) pending = earlier;
  if constexpr (kHeard) observer->FieldStored(where, text, parsed.plain, record, fits);
  return fits;
}

// One reading statement: all six fields, then the check that raises a pending overflow
// (`pending`, the thread's). Where a value did not fit, `where` names that field, whatever failed
// after it.
template <typename Source, typename Observer, int... kFields>
void ReadRecordFields(ConversionRecord& record, Source& source, ReadPosition& where,
                      Observer* observer, FieldText& room, ErrorCodeValue& pending,
                      std::integer_sequence<int, kFields...>) {
  static_assert(sizeof...(kFields) == kFieldsPerRecord);
  int first_misfit = 0;
  try {
    const auto note = [&first_misfit](bool fits, int field) {
      if (!fits && first_misfit == 0) first_misfit = field;
    };
    // In order, each field read and stored before the next.
    (note(ReadField<kFields>(record, source, where, observer, room, pending), kFields), ...);
    if (pending != 0) CheckArithmetic();  // the pending code at hand, as most records have none
  } catch (const Failure&) {
    if (first_misfit != 0) where.field = first_misfit;
    throw;
  }
}

}  // namespace old_data_file_detail

template <typename Source, typename Observer>
void ReadRecordsHeard(RecordStore& store, Source& source, ReadPosition* where, Observer* observer) {
  using namespace old_data_file_detail;
  ReadPosition position;
  ReadPosition& at = where != nullptr ? *where : position;
  SetCurrentStep(kStepReadRecord);
  // One for every field, so that no field's call guards a buffer of its own; zeros, so that the
  // slack after a text in it is never read unset.
  FieldText room{};
  ErrorCodeValue& pending = ThreadFailureState().pending_arithmetic_code;  // once, not per record
  const auto read_all = [&](auto* heard_by) {
    for (int row = 1; row <= store.RecordCount; ++row) {
      at.record = row;
      ReadRecordFields((*store.Records)[static_cast<std::size_t>(row)], source, at, heard_by, room,
                       pending, std::integer_sequence<int, 1, 2, 3, 4, 5, 6>{});
    }
  };
  if (observer != nullptr) {
    read_all(observer);
  } else {
    read_all(static_cast<Unobserved*>(nullptr));
  }
}

}  // namespace powconv
