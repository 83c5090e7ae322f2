#include "datafiles/old_data_file.h"

#include <cstdint>
#include <utility>

#include "errors/failure.h"
#include "textio/channels.h"
#include "textio/field_reader.h"
#include "textio/number_field.h"

namespace powconv {

namespace {

constexpr StepNumber kStepOpenOldFile = 1080;
constexpr StepNumber kStepReadRecord = 1085;
constexpr StepNumber kStepCloseOldFile = 1130;
constexpr std::uint16_t kDataChannel = 1;

// Stores `value` into field `kField` (1 to 6) of the record and returns the stored value. The
// field is known at compile time, so that no store chooses its member.
template <int kField>
StoredValue StoreField(ConversionRecord& record, const Extended& value) {
  if constexpr (kField <= 4) {
    std::int16_t ConversionRecord::*const kMembers[] = {
        &ConversionRecord::IntField1, &ConversionRecord::IntField2, &ConversionRecord::IntField3,
        &ConversionRecord::IntField4};
    const std::int16_t stored = StoreIntegerField(value);
    record.*kMembers[kField - 1] = stored;
    return {.single = false, .integer = stored};
  } else {
    float& single = kField == 5 ? record.RealField1 : record.RealField2;
    single = StoreSingleField(value);
    return {.single = true, .real = single};
  }
}

// Reads field `kField` of a record into `room` and stores it at once; true when it fitted. The
// first fault of the statement stays the one pending (`pending`, the thread's), as if each store
// had noted its own.
template <int kField, typename Source>
bool ReadField(ConversionRecord& record, Source& source, ReadPosition& where,
               FieldObserver* observer, FieldText& room, ErrorCodeValue& pending) {
  where.field = kField;
  const std::string_view text = ReadFieldText(source, room);
  const ErrorCodeValue earlier = std::exchange(pending, 0);
  // The observer's judgement of the text comes from the same reading of it.
  const ParsedField parsed =
      observer != nullptr ? ParseField(text) : ParsedField{ParseNumber(text)};
  const StoredValue stored = StoreField<kField>(record, parsed.value);
  const bool fits = pending == 0;
  if (earlier != 0) pending = earlier;
  if (observer != nullptr) observer->FieldStored(where, text, parsed.plain, stored, fits);
  return fits;
}

// One reading statement: all six fields, then the check that raises a pending overflow. Where
// a value did not fit, `where` names that field, whatever failed after it.
template <typename Source, int... kFields>
void ReadRecordFields(ConversionRecord& record, Source& source, ReadPosition& where,
                      FieldObserver* observer, FieldText& room,
                      std::integer_sequence<int, kFields...>) {
  static_assert(sizeof...(kFields) == kFieldsPerRecord);
  ErrorCodeValue& pending = ThreadFailureState().pending_arithmetic_code;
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

template <typename Source>
void ReadRecord(ConversionRecord& record, Source& source, ReadPosition& where,
                FieldObserver* observer, FieldText& room) {
  ReadRecordFields(record, source, where, observer, room,
                   std::integer_sequence<int, 1, 2, 3, 4, 5, 6>{});
}

// ReadRecords on a source of either kind, so that the file source's calls are direct.
template <typename Source>
void ReadRecordsFrom(RecordStore& store, Source& source, ReadPosition* where,
                     FieldObserver* observer) {
  ReadPosition position;
  ReadPosition& at = where != nullptr ? *where : position;
  SetCurrentStep(kStepReadRecord);
  FieldText room;  // one for every field, so that no field's call guards a buffer of its own
  for (int row = 1; row <= store.RecordCount; ++row) {
    at.record = row;
    ReadRecord((*store.Records)[static_cast<std::size_t>(row)], source, at, observer, room);
  }
}

}  // namespace

void ReadRecords(RecordStore& store, ByteSource& source, ReadPosition* where,
                 FieldObserver* observer) {
  ReadRecordsFrom(store, source, where, observer);
}

void ReadRecords(RecordStore& store, FileByteSource& source, ReadPosition* where,
                 FieldObserver* observer) {
  ReadRecordsFrom(store, source, where, observer);
}

bool StartsWithNewStructureHeader(ByteSource& source, const RecordStore& store) {
  const FailureState saved = ThreadFailureState();
  bool matches = true;
  for (int line = 0; line <= kCableRowCount && matches; ++line) {
    const float expected =
        line == 0 ? store.HeaderValue : store.Cables[static_cast<std::size_t>(line)].CableFactor;
    try {
      matches = StoreSingleField(ReadNumberField(source)) == expected;
    } catch (const Failure& failure) {
      if (failure.code() != kCodeInputPastEnd) throw;
      matches = false;
    }
  }
  ThreadFailureState() = saved;  // an overflow met here belongs to no statement of the reader
  return matches;
}

std::optional<FileInfo> ReadOldDataFile(ChannelTable& channels, RecordStore& store,
                                        std::string_view data_file_name) {
  SetCurrentStep(kStepOpenOldFile);
  channels.Open('I', kDataChannel, data_file_name);
  SetCurrentStep(kStepReadRecord);  // a channel that cannot give input fails with the reading
  Channel& input = channels.Input(kDataChannel);
  ReadRecords(store, input);
  const std::optional<FileInfo> file_read = input.identity();
  SetCurrentStep(kStepCloseOldFile);
  channels.CloseAll();
  return file_read;
}

}  // namespace powconv
