// What the reading rules hide: they read malformed text as 0 or as its valid beginning, and
// ignore what follows field 1530, silently, and the dialogue must keep that; the command line
// tells it. Every warning means that the values stored differ from what the text says. The
// warnings come from the one reading of the file, as the reader stores each field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "datafiles/old_data_file.h"

namespace powconv {

// The warnings about one input, gathered while the reader reads it.
class InputWarnings final : public FieldObserver {
 public:
  // At most this many lines about one file; one more line counts the rest.
  static constexpr std::size_t kMostLines = 10;
  // How far past field 1530 a file is looked at for text that the reading would lose.
  static constexpr std::size_t kMostBytesLookedPast = std::size_t{1} << 16;

  InputWarnings();
  ~InputWarnings() override;
  InputWarnings(const InputWarnings&) = delete;
  InputWarnings& operator=(const InputWarnings&) = delete;

  // The source to read from instead of `source`: it passes everything on, and looks at each byte
  // the reader consumes (for a byte-order mark, UTF-16, binary content, line numbers). Call once.
  ByteSource& Watch(ByteSource& source);

  // For a source whose Available() holds all of its input from the read position on (bytes in
  // memory, a file that ends in its first block): the reader reads `source` itself, and the
  // bytes consumed are looked at as each field is stored, only where one may matter. Call once,
  // instead of Watch.
  ByteSource& WatchWhole(ByteSource& source);
  // The same for the batch's file source, whose read position is then had without a virtual call.
  FileByteSource& WatchWhole(FileByteSource& source);

  // In the header, so that the reading below inlines it: most fields take its first branch.
  void FieldStored(const ReadPosition& where, std::string_view text, bool plain,
                   const ConversionRecord& record, bool fits) override {
    // Most fields are plain numbers that fit, on the line of the field before.
    if (plain && fits) {
      ++numbers_on_line_;
    } else {
      FieldStoredOnOtherTerms(where, text, plain, record, fits);
    }
    // Where the next field begins, after this one's delimiter: a delimiter that holds a line
    // end ends with it (a line feed or carriage return), and most hold none.
    if (MayEndLine(block_[*read_position_ - 1])) SeeConsumed();
  }

  // After the last field: looks on in `source` (the source watched, read on directly), whose
  // read position is byte `offset` of the file, for at most kMostBytesLookedPast bytes or up to
  // the end or an end mark; any byte there but blanks, commas and line ends is text the reading
  // ignores, a warning.
  void LookPastRecords(ByteSource& source, std::uint64_t offset);

  // The lines about `file`, at most kMostLines, then one that counts the others: first those
  // about the whole file (a byte-order mark, UTF-16 text, binary content, tabs that no blank
  // precedes, semicolons, a line of words), each once with the line it was first met on; then
  // those about fields that are not plain numbers; then text after the last field.
  std::vector<std::string> Lines(std::string_view file);

  // How many warnings there are, those not shown included.
  int Count();

  // The first of the warnings, when there is one.
  std::optional<FirstWarning> FirstReason();

  // What a failure 6 of the reading is about: the text of the first field that did not fit and
  // the field's kind ("'40000' does not fit a 16-bit field"); empty when no field failed so.
  const std::string& MisfitCause() const { return misfit_cause_; }

 private:
  class WatchedSource;

  void SeeBytes(std::string_view bytes);
  // True for a line feed or carriage return (and for the vertical tab and form feed between
  // them, which no delimiter holds: a call for one finds no line end).
  static bool MayEndLine(char last) {
    return static_cast<unsigned char>(last - '\n') <= '\r' - '\n';
  }
  // After a field whose last byte consumed may end a line: for WatchWhole, sees the bytes
  // consumed up to now that SeeBytes would act on; and so learns where the next field begins.
  [[gnu::noinline]] void SeeConsumed();
  // The same, `consumed` bytes of whole_input_ consumed.
  void SeeConsumedUpTo(std::size_t consumed);
  // True while the head or a carriage return waits for its next byte: then SeeBytes sees every
  // byte consumed. Otherwise only a delimiter's line end matters to it, which ends the
  // delimiter. (A binary byte stands in a field's text that is no plain number, and that is
  // looked at as the field is stored.)
  bool SeesEveryByte() const { return after_carriage_return_ || head_length_ < head_.size(); }
  // Points block_ and read_position_ at the file source's last byte consumed, or at kLineFeed
  // while SeesEveryByte.
  void WatchLastByteConsumed();
  int CurrentLine() const { return 1 + line_ends_ + (after_carriage_return_ ? 1 : 0); }
  // Where the next field begins, after the bytes consumed: judges the line before when that is
  // another, and begins to count the fields of this one.
  void NextFieldOnCurrentLine();
  // FieldStored for a field that is not plain or does not fit: out of line, so that the others
  // keep a short path.
  [[gnu::noinline]] void FieldStoredOnOtherTerms(const ReadPosition& where, std::string_view text,
                                                 bool plain, const ConversionRecord& record,
                                                 bool fits);
  // Judges the line of fields gathered so far: words when more of them begin with a letter than
  // are plain numbers.
  void JudgeLine();
  std::vector<std::string> FileWarnings() const;
  std::vector<std::string> AllWarnings() const;

  std::unique_ptr<WatchedSource> watched_;
  ByteSource* whole_source_ = nullptr;    // for WatchWhole: the source and its whole input
  FileByteSource* whole_file_ = nullptr;  // the same source, when it is the batch's file source
  std::string_view whole_input_;
  // The byte before *read_position_ in block_ is the last one consumed: for the batch's file
  // source, its block and its position there, while SeesEveryByte is false; otherwise a line
  // feed, so that every field calls SeeConsumed.
  static constexpr char kLineFeed = '\n';
  static constexpr std::size_t kAfterLineFeed = 1;
  const char* block_ = &kLineFeed;
  const std::size_t* read_position_ = &kAfterLineFeed;
  std::size_t whole_input_position_ = 0;  // the file source's position at whole_input_'s start
  std::size_t seen_length_ = 0;  // whole_input_'s first bytes that are seen, or need not be
  std::array<unsigned char, 4> head_{};  // the first bytes, for the byte-order marks
  std::size_t head_length_ = 0;
  int line_ends_ = 0;
  bool after_carriage_return_ = false;
  int binary_line_ = 0;      // 0 until met
  int tab_line_ = 0;
  int semicolon_line_ = 0;
  int words_line_ = 0;
  // The line whose fields are being counted, where the next field begins: only blanks stand
  // between fields.
  int judged_line_ = 1;
  int words_on_line_ = 0;
  int numbers_on_line_ = 0;
  std::vector<std::string> field_warnings_;  // the first kMostLines
  int field_warning_count_ = 0;
  std::string first_field_reason_;
  std::string misfit_cause_;
  std::optional<std::uint64_t> text_after_records_;  // its first byte, counted from 1
};

// ReadRecords with `warnings` as the observer, whose calls are then direct and mostly inlined,
// as are those of the source when its type is final: the batch's reading.
template <typename Source>
void ReadRecords(RecordStore& store, Source& source, ReadPosition* where, InputWarnings* warnings) {
  ReadRecordsHeard(store, source, where, warnings);
}

}  // namespace powconv
