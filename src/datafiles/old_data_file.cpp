#include "datafiles/old_data_file.h"

#include <cstdint>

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

// Reads field `field` (1 to 6) of a record and stores it at once.
void ReadField(ConversionRecord& record, int field, ByteSource& source) {
  const Extended value = ReadNumberField(source);
  switch (field) {
    case 1:
      record.IntField1 = StoreIntegerField(value);
      break;
    case 2:
      record.IntField2 = StoreIntegerField(value);
      break;
    case 3:
      record.IntField3 = StoreIntegerField(value);
      break;
    case 4:
      record.IntField4 = StoreIntegerField(value);
      break;
    case 5:
      record.RealField1 = StoreSingleField(value);
      break;
    default:
      record.RealField2 = StoreSingleField(value);
      break;
  }
}

// One reading statement: all six fields, then the check that raises a pending overflow. Where
// a value did not fit, `where` names that field, whatever failed after it.
void ReadRecord(ConversionRecord& record, ByteSource& source, ReadPosition& where) {
  int first_misfit = 0;
  try {
    for (int field = 1; field <= kFieldsPerRecord; ++field) {
      where.field = field;
      ReadField(record, field, source);
      if (first_misfit == 0 && Failures().pending_arithmetic_code != 0) first_misfit = field;
    }
    CheckArithmetic();
  } catch (const Failure&) {
    if (first_misfit != 0) where.field = first_misfit;
    throw;
  }
}

}  // namespace

void ReadRecords(RecordStore& store, ByteSource& source, ReadPosition* where) {
  ReadPosition position;
  ReadPosition& at = where != nullptr ? *where : position;
  SetCurrentStep(kStepReadRecord);
  for (int row = 1; row <= store.RecordCount; ++row) {
    at.record = row;
    ReadRecord((*store.Records)[static_cast<std::size_t>(row)], source, at);
  }
}

std::optional<FileInfo> ReadOldDataFile(RecordStore& store, std::string_view data_file_name) {
  SetCurrentStep(kStepOpenOldFile);
  OpenChannel('I', kDataChannel, data_file_name);
  SetCurrentStep(kStepReadRecord);  // a channel that cannot give input fails with the reading
  Channel& input = InputChannel(kDataChannel);
  ReadRecords(store, input);
  const std::optional<FileInfo> file_read = input.identity();
  SetCurrentStep(kStepCloseOldFile);
  CloseAllChannels();
  return file_read;
}

}  // namespace powconv
