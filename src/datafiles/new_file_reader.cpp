/*
 * Judges a byte string as the exact text of the new structure, as the same values in other bytes,
 * or as damaged. Judge walks the bytes line by line and stores each record's numbers as it goes,
 * and the first damage ends the walk. Only an undamaged file is compared: the filled store is
 * printed again by NewStructureText and held against the bytes. The store must therefore arrive
 * with its header value, cable factors, record table and block locations set, and after a damaged
 * verdict its records may be partly overwritten.
 */
#include "datafiles/new_file_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "datafiles/new_data_file.h"
#include "errors/failure.h"
#include "textio/byte_source.h"
#include "textio/field_reader.h"
#include "textio/number_field.h"
#include "textio/quoted_text.h"

namespace powconv {

namespace {

constexpr int kHeaderLineCount = 1 + kCableRowCount;
constexpr int kLineCount = kHeaderLineCount + kRecordCount;
constexpr std::size_t kRecordLineFields = kFieldsPerRecord + 1;
constexpr std::size_t kShownCharacters = 20;

// The ways bytes differ from the writer's, in the order they are told.
enum Difference : std::size_t {
  kLineFeedEnds,
  kCarriageReturnEnds,
  kNoFinalLineEnd,
  kBlanks,
  kCommas,
  kNumberText,
  kBytesAfterLastLine,
  kDifferenceCount,
};

// Indexed by Difference, so the words must stand in the order of the enumerators.
constexpr std::array<const char*, kDifferenceCount> kDifferenceWords = {
    "LF line ends", "CR line ends", "no line end after the last line", "blanks",
    "commas",       "number text",  "bytes after the last line",
};

// A line of the file: its text without the line end, and how it ended.
struct Line {
  // A view into the judged bytes, which must outlive it.
  std::string_view text;
  std::optional<Difference> ending;  // empty for CR LF
};

// The field texts of one line, read by the old reader's rules.
std::vector<std::string> LineFields(std::string_view text) {
  MemoryByteSource source(text);
  std::vector<std::string> fields;
  FieldText room;
  // Stops when only blanks are left, so trailing blanks add no field and a blank line has none.
  // Each text is copied, since the next field may reuse the room.
  while (source.Available().find_first_not_of(' ') != std::string_view::npos) {
    fields.emplace_back(ReadFieldText(source, room));
  }
  return fields;
}

std::string Shown(std::string_view text) {
  return QuotedText(text.substr(0, std::min(text.size(), kShownCharacters)), true);
}

// Zeros are matched first, so that "-0" in an integer field, stored as plain 0, still counts as a
// whole number.
bool SameValue(const Extended& a, const Extended& b) {
  return (a.IsZero() && b.IsZero()) || a == b;
}

// Takes a pending code a store noted, which belongs to no statement here.
bool TakePendingCode() {
  return std::exchange(ThreadFailureState().pending_arithmetic_code, ErrorCodeValue{0}) != 0;
}

class Judge {
 public:
  Judge(std::string_view bytes, bool whole, RecordStore& store)
      : bytes_(bytes), whole_(whole), store_(store) {}

  NewFileVerdict Run() {
    // Parsing and storing can note arithmetic codes in the thread's state, so the caller's state
    // is kept here and put back once the lines are read.
    const FailureState saved = ThreadFailureState();
    std::vector<Line> lines;
    for (int number = 1; number <= kLineCount && Damaged().empty(); ++number) {
      if (const std::optional<Line> line = NextLine(number)) {
        lines.push_back(*line);
        ReadLine(number, line->text);
      }
    }
    if (Damaged().empty()) LookAfterLastLine();
    ThreadFailureState() = saved;
    if (!Damaged().empty()) {
      verdict_.kind = NewFileVerdict::Kind::kDamaged;
      return verdict_;
    }
    CompareWithTheWriter(lines);
    return verdict_;
  }

 private:
  const std::string& Damaged() const { return verdict_.damage; }

  // The text must not be empty: a non-empty damage is what marks the file as damaged and stops the
  // loops.
  void Damage(int line, std::string what) {
    verdict_.line = line;
    verdict_.damage = std::move(what);
  }

  // Cuts the next line at the first CR, LF or end mark and moves position_ past its line end. For
  // "ab\r\ncd" the text is "ab" and position_ becomes 4.
  std::optional<Line> NextLine(int number) {
    if (position_ == bytes_.size()) {
      Damage(number, "missing: the file ends after line " + std::to_string(number - 1));
      return std::nullopt;
    }
    const std::size_t end = bytes_.find_first_of("\r\n\x1A", position_);
    // Without a line end, end is npos and substr takes all that is left.
    Line line{bytes_.substr(position_, end - position_), std::nullopt};
    if (end == std::string_view::npos || bytes_[end] == kEndOfFileMark) {
      if (end != std::string_view::npos && number < kLineCount) {
        Damage(number, "cut short by an end-of-file mark (1Ah)");
        return std::nullopt;
      }
      line.ending = kNoFinalLineEnd;
      position_ = std::min(end, bytes_.size());
    } else if (bytes_[end] == '\n') {
      line.ending = kLineFeedEnds;
      // A CR as the very last byte has no neighbour to look at and counts as a lone CR.
      position_ = end + 1;
    } else if (end + 1 < bytes_.size() && bytes_[end + 1] == '\n') {
      position_ = end + 2;
    } else {
      line.ending = kCarriageReturnEnds;
      position_ = end + 1;
    }
    return line;
  }

  void ReadLine(int number, std::string_view text) {
    const std::vector<std::string> fields = LineFields(text);
    const std::size_t wanted = number <= kHeaderLineCount ? 1 : kRecordLineFields;
    // Checked before any field is used, because ReadRecord indexes its member arrays by field and
    // relies on there being exactly seven.
    if (fields.size() != wanted) {
      Damage(number, std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                         ", not " + std::to_string(wanted));
      return;
    }
    if (number <= kHeaderLineCount) {
      ReadHeaderValue(number, fields[0]);
    } else {
      ReadRecord(number, fields);
    }
  }

  void ReadHeaderValue(int number, const std::string& text) {
    const float expected = number == 1
                               ? store_.HeaderValue
                               : store_.Cables[static_cast<std::size_t>(number - 1)].CableFactor;
    if (!IsPlainNumber(text) || StoreSingleField(ParseNumber(text)) != expected) {
      TakePendingCode();
      Damage(number, Shown(text) + " is not the value of this line");
    }
  }

  void ReadRecord(int number, const std::vector<std::string>& fields) {
    ConversionRecord& record =
        (*store_.Records)[static_cast<std::size_t>(number - kHeaderLineCount)];
    std::int16_t* const integers[] = {&record.IntField1, &record.IntField2, &record.IntField3,
                                      &record.IntField4};
    float* const singles[] = {&record.RealField1, &record.RealField2};
    for (std::size_t field = 0; field < fields.size() && Damaged().empty(); ++field) {
      const std::string& text = fields[field];
      const std::string where = "field " + std::to_string(field + 1) + ": " + Shown(text);
      // The index counts from 0, so this is the seventh field. It is only checked, not stored: the
      // comparison prints the block location the store already had.
      if (field == kFieldsPerRecord) {
        if (text != "U") Damage(number, where + " is not the block location U");
        return;
      }
      if (!IsPlainNumber(text)) {
        Damage(number, where + " is not a number");
        return;
      }
      const Extended value = ParseNumber(text);
      if (field < 4) {
        // A value out of range leaves a pending code. One with a fraction, such as 2.5, is caught
        // by widening the stored integer back and finding it unequal.
        const std::int16_t stored = StoreIntegerField(value);
        if (TakePendingCode()) {
          Damage(number, where + " does not fit a 16-bit field");
        } else if (!SameValue(Extended::FromInt16(stored), value)) {
          Damage(number, where + " is not a whole number");
        }
        *integers[field] = stored;
      } else {
        *singles[field - 4] = StoreSingleField(value);
        // No comparison with the text's value here, since rounding a decimal to binary32 is no
        // damage.
        if (TakePendingCode()) Damage(number, where + " does not fit a 32-bit real field");
      }
    }
  }

  // Blanks and line ends after the last line change no value, nor does anything after an end
  // mark, where every reader of text stops; anything else is damage.
  void LookAfterLastLine() {
    const std::string_view rest = bytes_.substr(position_);
    const std::string_view text_part = rest.substr(0, rest.find(kEndOfFileMark));
    const std::size_t text = text_part.find_first_not_of(" \r\n");
    // When the file goes on beyond these bytes and no end mark was met, what follows is unknown
    // and counts as damage too.
    if (text != std::string_view::npos || (!whole_ && text_part.size() == rest.size())) {
      const std::string_view before = rest.substr(0, text);
      const auto line_ends = std::count(before.begin(), before.end(), '\n');
      Damage(kLineCount + 1 + static_cast<int>(line_ends), "text after the last record line");
      return;
    }
    if (!rest.empty()) Note(kBytesAfterLastLine);
  }

  // The file is undamaged here, so `lines` has all 265 entries and pairs one to one with the
  // writer's lines.
  void CompareWithTheWriter(const std::vector<Line>& lines) {
    const std::string exact = NewStructureText(store_);
    if (exact == bytes_) return;
    verdict_.kind = NewFileVerdict::Kind::kNotExact;
    std::size_t start = 0;
    for (const Line& line : lines) {
      const std::size_t end = exact.find("\r\n", start);
      const std::string_view exact_line = std::string_view(exact).substr(start, end - start);
      start = end + 2;
      if (line.ending) Note(*line.ending);
      if (line.text == exact_line) continue;
      // A line whose text differs is noted under one word. Different fields mean number text; with
      // equal fields only the separators can differ, told as commas if the line has one and as
      // blanks otherwise.
      if (LineFields(line.text) != LineFields(exact_line)) {
        Note(kNumberText);
      } else {
        Note(line.text.find(',') != std::string_view::npos ? kCommas : kBlanks);
      }
    }
    for (std::size_t kind = 0; kind < kDifferenceCount; ++kind) {
      if (noted_[kind]) verdict_.differences.emplace_back(kDifferenceWords[kind]);
    }
  }

  void Note(Difference difference) { noted_[difference] = true; }

  const std::string_view bytes_;
  const bool whole_;
  RecordStore& store_;
  std::size_t position_ = 0;
  std::array<bool, kDifferenceCount> noted_{};
  NewFileVerdict verdict_;
};

}  // namespace

NewFileVerdict ReadNewFile(std::string_view bytes, bool whole, RecordStore& store) {
  return Judge(bytes, whole, store).Run();
}

}  // namespace powconv
