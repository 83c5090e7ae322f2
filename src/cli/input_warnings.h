// What the reading rules hide: they read malformed text as 0 or as its valid beginning, silently,
// and the dialogue must keep that; check tells it. The warnings come from the one reading of the
// file, as the reader stores each field.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/old_data_file.h"

namespace powconv {

// The warnings about one input, gathered while the reader reads it.
class InputWarnings final : public FieldObserver {
 public:
  // At most this many lines about single fields; one more line counts the rest.
  static constexpr std::size_t kMostFieldLines = 10;

  InputWarnings();
  ~InputWarnings() override;
  InputWarnings(const InputWarnings&) = delete;
  InputWarnings& operator=(const InputWarnings&) = delete;

  // The source to read from instead of `source`: it passes everything on, and looks at each byte
  // the reader consumes (for a byte-order mark, UTF-16, binary content, line numbers). Call once.
  ByteSource& Watch(ByteSource& source);

  void FieldStored(const ReadPosition& where, std::string_view text, const Extended& stored,
                   bool fits) override;

  // The lines about `file`: first those about the whole file (a byte-order mark, UTF-16 text,
  // binary content, tabs that no blank precedes, semicolons, a line of words), each once with
  // the line it was first met on; then those about fields that are not plain numbers, at most
  // kMostFieldLines, and a line with the count of the others.
  std::vector<std::string> Lines(std::string_view file);

  // How many warnings there are, the fields not shown included.
  int Count();

 private:
  class WatchedSource;

  void SeeBytes(std::string_view bytes);
  int CurrentLine() const { return 1 + line_ends_ + (after_carriage_return_ ? 1 : 0); }
  // Judges the line of fields gathered so far: words when more of them begin with a letter than
  // are plain numbers.
  void JudgeLine();
  std::vector<std::string> FileWarnings() const;

  std::unique_ptr<WatchedSource> watched_;
  std::array<unsigned char, 4> head_{};  // the first bytes, for the byte-order marks
  std::size_t head_length_ = 0;
  int line_ends_ = 0;
  bool after_carriage_return_ = false;
  int next_field_line_ = 1;  // where the next field begins: only blanks stand between fields
  int binary_line_ = 0;      // 0 until met
  int tab_line_ = 0;
  int semicolon_line_ = 0;
  int words_line_ = 0;
  int judged_line_ = 0;  // the line whose fields are being counted
  int words_on_line_ = 0;
  int numbers_on_line_ = 0;
  std::vector<std::string> field_warnings_;
  int field_warning_count_ = 0;
};

}  // namespace powconv
