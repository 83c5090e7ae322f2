/*
 * Loads records of the old structure into a RecordStore, from a ready source or through a channel,
 * and tells whether a source begins with the new structure's header. Both ReadRecords overloads
 * pass to the ReadRecordsHeard template, which is built for each source type. ReadOldDataFile
 * opens, reads and closes in turn, setting the step before each so that a failure falls under the
 * right one.
 */
#include "datafiles/old_data_file.h"

#include <cstdint>

#include "errors/failure.h"
#include "textio/channels.h"
#include "textio/field_reader.h"
#include "textio/number_field.h"

namespace powconv {

namespace {

constexpr StepNumber kStepOpenOldFile = 1080;
constexpr StepNumber kStepCloseOldFile = 1130;
constexpr std::uint16_t kDataChannel = 1;

}  // namespace

// Any number outside 1 to 5 gives RealField2, so the caller must keep to 1 to 6.
Extended StoredFieldValue(const ConversionRecord& record, int field) {
  switch (field) {
    case 1:
      return Extended::FromInt16(record.IntField1);
    case 2:
      return Extended::FromInt16(record.IntField2);
    case 3:
      return Extended::FromInt16(record.IntField3);
    case 4:
      return Extended::FromInt16(record.IntField4);
    case 5:
      return Extended::FromSingle(record.RealField1);
    default:
      return Extended::FromSingle(record.RealField2);
  }
}

void ReadRecords(RecordStore& store, ByteSource& source, ReadPosition* where,
                 FieldObserver* observer) {
  ReadRecordsHeard(store, source, where, observer);
}

void ReadRecords(RecordStore& store, FileByteSource& source, ReadPosition* where,
                 FieldObserver* observer) {
  ReadRecordsHeard(store, source, where, observer);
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
      // Only the end of input means "not this structure"; a failed read goes on to the caller.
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
  // A channel that cannot give input fails with the reading.
  SetCurrentStep(old_data_file_detail::kStepReadRecord);
  Channel& input = channels.Input(kDataChannel);
  ReadRecords(store, input);
  // Taken before CloseAll, while the channel is still open.
  const std::optional<FileInfo> file_read = input.identity();
  SetCurrentStep(kStepCloseOldFile);
  channels.CloseAll();
  return file_read;
}

}  // namespace powconv
