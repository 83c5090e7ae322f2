#include "datafiles/new_data_file.h"

#include <array>
#include <cstdint>
#include <type_traits>

#include "errors/failure.h"
#include "textio/channels.h"

namespace powconv {

namespace {

constexpr StepNumber kStepCreateNewFile = 1205;
constexpr StepNumber kStepWriteHeader = 1206;
constexpr StepNumber kStepWriteCableFactor = 1207;
constexpr StepNumber kStepWriteRecord = 1210;
constexpr StepNumber kStepCloseNewFile = 1220;
constexpr std::uint16_t kDataChannel = 1;

// Lines 1 to 10 and every record line at its longest (six numbers of at most 25 bytes padded to
// their zones, "U" and CR LF stay below 128 bytes), so that the buffer never grows.
constexpr std::size_t kTypicalFileSize = 10 * 26 + kRecordCount * 128;

// The writers below are templates, so that a buffer's writes (a final type) go without virtual
// calls; a channel's go through PrintTarget.
template <typename Target>
void WriteNumberLine(Target& target, float value) {
  target.PrintNumberText(FormatSingle(value));
  target.PrintLineEnd();
  CheckArithmetic();
}

// Lines 1 to 10: the same in every new file.
template <typename Target>
void WriteHeaderLines(const RecordStore& store, Target& target) {
  SetCurrentStep(kStepWriteHeader);
  WriteNumberLine(target, store.HeaderValue);
  SetCurrentStep(kStepWriteCableFactor);
  for (int row = 1; row <= kCableRowCount; ++row) {
    WriteNumberLine(target, store.Cables[static_cast<std::size_t>(row)].CableFactor);
  }
}

template <typename Target>
void WriteRecordLine(Target& target, const ConversionRecord& record) {
  if constexpr (std::is_same_v<Target, BufferPrintTarget>) {
    // All six texts first, then the line in one step: a number that fails leaves no part of
    // the line, which only a whole buffer discarded could show.
    const std::array<NumberText, 6> numbers{
        FormatInteger(record.IntField1), FormatInteger(record.IntField2),
        FormatInteger(record.IntField3), FormatInteger(record.IntField4),
        FormatSingle(record.RealField1), FormatSingle(record.RealField2)};
    target.PrintZonedLine(numbers, record.BlockLocation);
  } else {
    for (std::int16_t value :
         {record.IntField1, record.IntField2, record.IntField3, record.IntField4}) {
      PrintNumber(target, Extended::FromInt16(value));
      target.PrintComma();
    }
    for (float value : {record.RealField1, record.RealField2}) {
      target.PrintNumberText(FormatSingle(value));
      target.PrintComma();
    }
    PrintString(target, record.BlockLocation);
    target.PrintLineEnd();
  }
  CheckArithmetic();
}

// Writes to a channel of `channels`, one host write per item.
class ChannelPrintTarget final : public LinePrintTarget {
 public:
  ChannelPrintTarget(ChannelTable& channels, std::uint16_t channel_number)
      : channels_(channels), channel_number_(channel_number) {}

 protected:
  void Write(std::string_view bytes) override { channels_.Output(channel_number_).Write(bytes); }
  void WriteLineEnd() override {
    Channel& channel = channels_.Output(channel_number_);
    channel.Write("\r\n");
    channel.Column() = 0;
  }
  std::uint16_t Column() const override { return channels_.Output(channel_number_).Column(); }

 private:
  ChannelTable& channels_;
  std::uint16_t channel_number_;
};

template <typename Target>
void WriteNewStructureTo(const RecordStore& store, Target& target) {
  WriteHeaderLines(store, target);
  SetCurrentStep(kStepWriteRecord);
  for (int row = 1; row <= store.RecordCount; ++row) {
    WriteRecordLine(target, (*store.Records)[static_cast<std::size_t>(row)]);
  }
}

}  // namespace

void WriteNewStructure(const RecordStore& store, PrintTarget& target) {
  WriteNewStructureTo(store, target);
}

BufferPrintTarget NewStructureBuffer(const RecordStore& store) {
  BufferPrintTarget target(kTypicalFileSize);
  WriteNewStructureTo(store, target);
  return target;
}

std::string NewStructureText(const RecordStore& store) {
  return NewStructureBuffer(store).TakeText();
}

std::string NewStructureFirstLine(const RecordStore& store) {
  BufferPrintTarget target;
  WriteNumberLine(target, store.HeaderValue);
  return target.TakeText();
}

void WriteNewDataFile(ChannelTable& channels, const RecordStore& store,
                      std::string_view data_file_name, const std::optional<FileInfo>& file_read) {
  SetCurrentStep(kStepCreateNewFile);
  channels.Open('O', kDataChannel, data_file_name, file_read);
  ChannelPrintTarget target(channels, kDataChannel);
  WriteNewStructure(store, target);
  SetCurrentStep(kStepCloseNewFile);
  // The new file replaces the old one only here; a replacement that fails must not pass for a
  // file recorded.
  channels.CloseReporting(kDataChannel);
  channels.CloseAll();
}

}  // namespace powconv
