#include "cli/input_warnings.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <initializer_list>

#include "cli/messages.h"
#include "textio/byte_words.h"
#include "textio/number_field.h"

namespace powconv {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Control bytes that no text of numbers holds; tabs, line ends, vertical tabs and form feeds
// may stand in a text file.
bool IsBinaryByte(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\v' && byte != '\f' &&
          byte != '\r') ||
         byte == 0x7F;
}

// Marks the bytes of `word` below 20h or equal to 7Fh, as BytesBelow marks them.
std::uint64_t ControlBytes(std::uint64_t word) {
  return BytesBelow(word, 0x20) | BytesEqualTo(word, '\x7F');
}

// True when the bytes before `end` end in CR LF, and no line end stands just before them.
bool EndsWithOneCrLf(const char* end) {
  const char before = end[-3];
  return LoadLittleEndian<std::uint16_t>(end - 2) == ('\n' << 8 | '\r') && before != '\n' &&
         before != '\r';
}

}  // namespace

// Passes the reader's calls on to the real source and shows InputWarnings each byte consumed.
class InputWarnings::WatchedSource final : public ByteSource {
 public:
  WatchedSource(ByteSource& source, InputWarnings& warnings)
      : source_(source), warnings_(warnings) {}

  std::string_view Available() override {
    offered_ = source_.Available();
    return offered_;
  }
  void Advance(std::size_t count) override {
    warnings_.SeeBytes(offered_.substr(0, count));
    offered_.remove_prefix(count);
    source_.Advance(count);
  }
  bool IsDevice() const override { return source_.IsDevice(); }

 private:
  ByteSource& source_;
  InputWarnings& warnings_;
  std::string_view offered_;
};

InputWarnings::InputWarnings() = default;
InputWarnings::~InputWarnings() = default;

ByteSource& InputWarnings::Watch(ByteSource& source) {
  watched_ = std::make_unique<WatchedSource>(source, *this);
  return *watched_;
}

ByteSource& InputWarnings::WatchWhole(ByteSource& source) {
  whole_source_ = &source;
  whole_input_ = source.Available();
  return source;
}

FileByteSource& InputWarnings::WatchWhole(FileByteSource& source) {
  whole_file_ = &source;
  WatchWhole(static_cast<ByteSource&>(source));
  whole_input_position_ = source.PositionInBlock();
  return source;
}

void InputWarnings::SeeConsumed() {
  if (whole_file_ != nullptr) {
    SeeConsumedUpTo(whole_file_->PositionInBlock() - whole_input_position_);
  } else if (whole_source_ != nullptr) {
    SeeConsumedUpTo(whole_input_.size() - whole_source_->Available().size());
  } else {
    NextFieldOnCurrentLine();
  }
}

void InputWarnings::SeeConsumedUpTo(std::size_t consumed) {
  assert(seen_length_ <= consumed && consumed <= whole_input_.size());
  if (SeesEveryByte()) {
    SeeBytes({whole_input_.data() + seen_length_, consumed - seen_length_});
    WatchLastByteConsumed();
  } else if (consumed - seen_length_ >= 3 && EndsWithOneCrLf(whole_input_.data() + consumed)) {
    ++line_ends_;  // as most lines end, after a field
  } else {
    // The line end that ends the delimiter just consumed, if any: the bytes before it since
    // those seen hold nothing SeeBytes counts.
    std::size_t line_end = consumed;
    while (line_end > seen_length_ && (whole_input_[line_end - 1] == '\n' ||
                                       whole_input_[line_end - 1] == '\r')) {
      --line_end;
    }
    const std::string_view bytes(whole_input_.data() + line_end, consumed - line_end);
    // Mostly one line end and nothing more.
    if (bytes == "\r\n" || bytes == "\n") {
      ++line_ends_;
    } else if (!bytes.empty()) {
      SeeBytes(bytes);
      WatchLastByteConsumed();
    } else {
      return;
    }
  }
  seen_length_ = consumed;
  NextFieldOnCurrentLine();
}

void InputWarnings::WatchLastByteConsumed() {
  if (whole_file_ == nullptr) return;
  const bool every_byte = SeesEveryByte();
  block_ = every_byte ? &kLineFeed : whole_file_->FirstBlock().data();
  read_position_ = every_byte ? &kAfterLineFeed : &whole_file_->PositionInBlock();
}

void InputWarnings::SeeBytes(std::string_view bytes) {
  if (head_length_ < head_.size()) {
    for (std::size_t at = 0; at < bytes.size() && head_length_ < head_.size(); ++at) {
      head_[head_length_++] = static_cast<unsigned char>(bytes[at]);
    }
  }
  if (after_carriage_return_ && !bytes.empty()) {
    after_carriage_return_ = false;
    if (bytes.front() != '\n') ++line_ends_;  // it ended a line alone
  }
  // Whole words first while they hold no control byte, as most do.
  std::size_t at = 0;
  while (bytes.size() - at >= 8 && ControlBytes(LoadByteWord(bytes.data() + at)) == 0) at += 8;
  for (; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte >= 0x20 && byte != 0x7F) continue;
    if (byte == '\n') {
      ++line_ends_;
    } else if (byte == '\r') {
      if (at + 1 == bytes.size()) {
        after_carriage_return_ = true;  // the next byte tells
      } else if (bytes[at + 1] != '\n') {
        ++line_ends_;
      }
    } else if (binary_line_ == 0 && IsBinaryByte(byte)) {
      binary_line_ = CurrentLine();
    }
  }
}

void InputWarnings::NextFieldOnCurrentLine() {
  const int line = CurrentLine();
  if (line == judged_line_) return;
  JudgeLine();
  judged_line_ = line;
  words_on_line_ = numbers_on_line_ = 0;
}

void InputWarnings::FieldStoredOnOtherTerms(const ReadPosition& where, std::string_view text,
                                            bool plain, const ConversionRecord& record, bool fits) {
  const int line = judged_line_;
  if (!fits && misfit_cause_.empty()) misfit_cause_ = OverflowCause(text, where.field);
  if (plain) {  // no tab and no semicolon in it
    ++numbers_on_line_;
    return;
  }
  // The bytes between fields are blanks, tabs, commas and line ends: a binary byte stands in a
  // field's text, which holds no line end, and so on the line the field begins on.
  if (binary_line_ == 0 && std::any_of(text.begin(), text.end(), [](char c) {
        return IsBinaryByte(static_cast<unsigned char>(c));
      })) {
    binary_line_ = line;
  }
  if (tab_line_ == 0 && text.find('\t') != std::string_view::npos) tab_line_ = line;
  if (semicolon_line_ == 0 && text.find(';') != std::string_view::npos) semicolon_line_ = line;
  if (!text.empty() && IsLetter(text[0])) ++words_on_line_;
  if (field_warnings_.empty()) first_field_reason_ = FieldWarning(where, text, std::nullopt);
  if (field_warnings_.size() < kMostLines) {
    field_warnings_.push_back(FieldWarning(
        where, text,
        fits ? std::optional<Extended>(StoredFieldValue(record, where.field)) : std::nullopt));
  }
  ++field_warning_count_;
}

void InputWarnings::LookPastRecords(ByteSource& source, std::uint64_t offset) {
  std::size_t looked = 0;
  while (looked < kMostBytesLookedPast) {
    const std::string_view bytes = source.Available().substr(0, kMostBytesLookedPast - looked);
    if (bytes.empty()) return;
    const std::size_t text = bytes.find_first_not_of(" ,\r\n");
    if (text != std::string_view::npos) {
      text_after_records_ = offset + looked + text + 1;
      return;
    }
    source.Advance(bytes.size());
    looked += bytes.size();
  }
}

void InputWarnings::JudgeLine() {
  if (words_line_ == 0 && words_on_line_ > numbers_on_line_) words_line_ = judged_line_;
}

std::vector<std::string> InputWarnings::FileWarnings() const {
  std::vector<std::string> warnings;
  const auto head_is = [&](std::initializer_list<unsigned char> bytes) {
    return head_length_ >= bytes.size() && std::equal(bytes.begin(), bytes.end(), head_.begin());
  };
  // Without a byte-order mark, UTF-16 of ASCII text has every other byte NUL.
  const auto nul_at = [&](std::size_t at) {
    return head_length_ == head_.size() && head_[at] == 0;
  };
  const bool little_endian = !nul_at(0) && nul_at(1) && !nul_at(2) && nul_at(3);
  const bool big_endian = nul_at(0) && !nul_at(1) && nul_at(2) && !nul_at(3);
  const bool utf16 = head_is({0xFF, 0xFE}) || head_is({0xFE, 0xFF}) || little_endian || big_endian;
  const auto at_line = [](int line, const char* what) {
    return "line " + std::to_string(line) + ": " + what;
  };
  if (head_is({0xEF, 0xBB, 0xBF})) warnings.emplace_back("starts with a byte-order mark");
  if (utf16) warnings.emplace_back("UTF-16 text, not the plain text of an old file");
  if (binary_line_ != 0 && !utf16) {
    warnings.push_back(at_line(binary_line_, "binary content (NUL or other control bytes)"));
  }
  if (tab_line_ != 0) {
    warnings.push_back(at_line(tab_line_, "a tab with no blank before it, so fields run together"));
  }
  if (semicolon_line_ != 0) {
    warnings.push_back(at_line(semicolon_line_, "semicolons, which do not separate fields"));
  }
  if (words_line_ != 0) {
    warnings.push_back(at_line(words_line_, "a line of words (a header or a comment?)"));
  }
  return warnings;
}

// The warnings in the order of Lines, with at most kMostLines about fields.
std::vector<std::string> InputWarnings::AllWarnings() const {
  std::vector<std::string> warnings = FileWarnings();
  warnings.insert(warnings.end(), field_warnings_.begin(), field_warnings_.end());
  if (text_after_records_) warnings.push_back(TextAfterRecordsWarning(*text_after_records_));
  return warnings;
}

std::vector<std::string> InputWarnings::Lines(std::string_view file) {
  JudgeLine();
  std::vector<std::string> lines;
  for (const std::string& warning : AllWarnings()) {
    if (lines.size() == kMostLines) break;
    lines.push_back(WarningLine(file, warning));
  }
  const int unshown = Count() - static_cast<int>(lines.size());
  if (unshown > 0) {
    lines.push_back(WarningLine(file, CountOf(unshown, " more warning", " more warnings")));
  }
  return lines;
}

int InputWarnings::Count() {
  JudgeLine();
  return static_cast<int>(FileWarnings().size()) + field_warning_count_ +
         (text_after_records_ ? 1 : 0);
}

std::optional<FirstWarning> InputWarnings::FirstReason() {
  JudgeLine();
  std::vector<std::string> file_warnings = FileWarnings();
  if (!file_warnings.empty()) return FirstWarning{std::move(file_warnings.front())};
  if (field_warning_count_ > 0) return FirstWarning{first_field_reason_, field_warning_count_};
  if (text_after_records_) return FirstWarning{TextAfterRecordsWarning(*text_after_records_)};
  return std::nullopt;
}

}  // namespace powconv
