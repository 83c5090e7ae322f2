/*
 * Checks the warnings gathered while an old file's text is read: which lines come out, in what
 * order, and which reason stands for the whole file. OldFile builds a good text with chosen fields
 * replaced, Read runs it through ReadRecords with an InputWarnings listening, and WarningLines
 * returns the printed lines. The InputWarnings wraps the source before the first byte is read, and
 * LookPastRecords follows the records, given the count of bytes already consumed. The table of
 * cases runs from memory, from a fake file and in small pieces, and the lines must be the same
 * each time.
 */
#include "cli/input_warnings.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "errors/failure.h"
#include "fakes/fake_file_system.h"
#include "files/name_walk.h"

namespace powconv {
namespace {

using Record = std::array<std::string, 6>;

// 255 records "1,2,3,4,12.5,0.25", one to a line, with `changed` put in: {record, field, text}.
struct Change {
  int record;
  int field;
  // Put in as it stands, commas included, so one change can add fields: "0.25," in field 6 leaves
  // an empty field before the line end and moves every later field one on.
  std::string text;
};

std::string OldFile(const std::vector<Change>& changed = {}, const char* separator = ",") {
  std::vector<Record> records(255, Record{"1", "2", "3", "4", "12.5", "0.25"});
  for (const Change& change : changed) {
    // Both numbers count from 1, as the warnings do, and are not range-checked: a record of 0
    // would wrap to a huge index. A later change to the same field replaces an earlier one.
    records[std::size_t(change.record - 1)][std::size_t(change.field - 1)] = change.text;
  }
  std::string text;
  for (const Record& record : records) {
    for (std::size_t field = 0; field < record.size(); ++field) {
      // A record of the default text takes 19 bytes with its CR LF, so the unchanged file has 255
      // * 6 = 1530 fields in 255 * 19 = 4845 bytes. The byte numbers expected below rest on these
      // sizes.
      text += record[field] + (field + 1 < record.size() ? separator : "\r\n");
    }
  }
  return text;
}

// The bytes of a text up to its first end mark, `piece` at a time through one small buffer that
// every refill overwrites, as a channel's buffer is.
class PieceByteSource final : public ByteSource {
 public:
  // Keeps only a view, so the text must outlive the source. For reading, `piece` must be from 1 to
  // the 16 bytes of buffer_; 0 would look like the end at once.
  PieceByteSource(std::string_view text, std::size_t piece)
      : text_(text.substr(0, text.find('\x1A'))), piece_(piece) {}

  std::string_view Available() override {
    if (at_ == filled_) {
      // Refills only when the buffer is used up, from consumed_, which then equals the bytes of
      // all earlier refills. At the end copy gives 0 and the view is empty, which tells the reader
      // to stop. A view from before the refill now shows other bytes, so a reader that kept one
      // would give wrong texts in its warnings.
      filled_ = text_.copy(buffer_.data(), piece_, consumed_);
      at_ = 0;
    }
    return {buffer_.data() + at_, filled_ - at_};
  }
  void Advance(std::size_t count) override {
    at_ += count;
    // Moves together with at_, but is never reset by a refill, so it can serve as the offset given
    // to LookPastRecords.
    consumed_ += count;
  }
  std::size_t consumed() const { return consumed_; }

 private:
  std::string_view text_;
  std::size_t piece_;
  std::array<char, 16> buffer_{};
  std::size_t filled_ = 0;
  std::size_t at_ = 0;
  std::size_t consumed_ = 0;
};

// For Read: through the batch's file source, from a file that ends in its first block.
constexpr std::size_t kFromFile = SIZE_MAX;

// Reads `text` as a file is read, with `warnings` listening, and looks past the records: from
// memory, from a file (kFromFile), or `piece` bytes at a time when `piece` is not 0.
void Read(const std::string& text, InputWarnings& warnings, std::size_t piece = 0) {
  RecordStore store = MakeStartedRecordStore();
  ResetFailures();
  MemoryByteSource memory(text);
  // Built for every call but read only for a real piece size; otherwise `piece` may be 0 or
  // kFromFile, which would not suit its buffer.
  PieceByteSource pieces(text, piece);
  try {
    if (piece == kFromFile) {
      FakeFileSystem files;
      files.AddFile("/f", text);
      HostStatus status;
      const OpenedInput input =
          OpenWalkedForReading(files, WalkHostPath(files, "/f", status), status);
      FileByteSource source(files, input.file.handle());
      // WatchWhole is used on a file only once this holds; a longer text here would need another
      // way in. The assertion returns from Read alone, which is why Read returns void and hands
      // its results back through `warnings`.
      ASSERT_TRUE(source.EndsInFirstBlock());
      ReadRecords(store, warnings.WatchWhole(source), nullptr, &warnings);
      warnings.LookPastRecords(source, source.Offset());
      return;
    }
    if (piece != 0) {
      ReadRecords(store, warnings.Watch(pieces), nullptr, &warnings);
      warnings.LookPastRecords(pieces, pieces.consumed());
      return;
    }
    ReadRecords(store, warnings.WatchWhole(memory), nullptr, &warnings);
    const std::size_t before_mark = text.find('\x1A');
    const std::size_t size = before_mark == std::string::npos ? text.size() : before_mark;
    // What was consumed is the length before the end mark less what is still available. With "
    // ,,\r\n\n" and an end mark after the 4845 bytes of records, the length is 4851, and "END"
    // after the mark is not counted.
    warnings.LookPastRecords(memory, size - memory.Available().size());
  } catch (const Failure&) {
  }
}

std::vector<std::string> WarningLines(const std::string& text, std::size_t piece = 0) {
  InputWarnings warnings;
  Read(text, warnings, piece);
  return warnings.Lines("PLANT05.POW");
}

std::string Line(const std::string& warning) { return "powconv: PLANT05.POW: " + warning; }

std::string Utf16(const std::string& ascii) {
  std::string text = "\xFF\xFE";
  // The braces make a string of two characters, the letter and a NUL; parentheses would mean a
  // count and a fill character. "1,2" becomes FF FE 31 00 2C 00 32 00, so the comma's own NUL
  // falls at the start of field 2.
  for (const char c : ascii) text += std::string{c, '\0'};
  return text;
}

struct Case {
  const char* what;
  std::string text;
  // The whole expected output in order; an empty list means that no warning may appear.
  std::vector<std::string> lines;
};

TEST(InputWarningsTest, TheWarningsOfEachFile) {
  std::vector<Change> many;
  for (int record = 1; record <= 12; ++record) many.push_back({record, 5, "\"12.5\""});
  std::vector<std::string> first_ten;
  for (int record = 1; record <= 10; ++record) {
    first_ten.push_back(Line("record " + std::to_string(record) +
                             ", field 5: '\"12.5\"' is not a number, stored as 0"));
  }
  first_ten.push_back(Line("2 more warnings"));
  // The literal is split after \xBF because a hex escape takes every hex digit that follows, and
  // would swallow the 1.
  std::vector<std::string> marked_ten = {Line("starts with a byte-order mark"),
                                         Line("record 1, field 1: '\xEF\xBB\xBF"
                                              "1' is not a number, stored as 0")};
  marked_ten.insert(marked_ten.end(), first_ten.begin(), first_ten.begin() + 8);
  // The mark gives two warnings and the quoted fields twelve, 14 in all. Two and eight lines fill
  // the ten, which leaves 4 to count.
  marked_ten.push_back(Line("4 more warnings"));

  const Case cases[] = {
      {"plain numbers of every form",
       OldFile({{1, 1, "&H1F"}, {1, 2, "-7"}, {1, 5, "1.5E-2"}, {1, 6, "+.5d1"}}),
       {}},
      {"malformed texts",
       OldFile({{3, 5, "12abc"}, {4, 1, "abc"}, {5, 6, "1.5.5"}, {6, 5, "1E999"}}),
       {Line("record 3, field 5: '12abc' is not a number, stored as 12"),
        Line("record 4, field 1: 'abc' is not a number, stored as 0"),
        Line("record 5, field 6: '1.5.5' is not a number, stored as 1.5"),
        Line("record 6, field 5: '1E999' is not a number, stored as 0")}},
      {"empty fields from two commas",
       OldFile({{9, 1, ""}}),
       {Line("record 9, field 1: empty field, stored as 0")}},
      // Each field more pushes one of the file's past field 1530.
      {"an empty line",
       OldFile().insert(19, "\r\n"),
       {Line("record 2, field 1: empty field, stored as 0"),
        Line("text after field 1,530 is ignored, from byte 4842")}},
      {"a line ending in a comma",
       OldFile({{1, 6, "0.25,"}}),
       {Line("record 2, field 1: empty field, stored as 0"),
        Line("text after field 1,530 is ignored, from byte 4841")}},
      {"ten lines at most, then a count", OldFile(many), first_ten},
      {"the file's warnings among the ten", "\xEF\xBB\xBF" + OldFile(many), marked_ten},
      {"text after the last field, even a second old file",
       OldFile() + " ,\r\n\r\n" + OldFile(),
       {Line("text after field 1,530 is ignored, from byte 4852")}},
      {"blanks, commas and line ends after the last field, then an end mark",
       OldFile() + " ,,\r\n\n\x1A" + "END",
       {}},
      {"an empty field moves the last field past field 1530",
       OldFile({{101, 1, ",1"}}),
       {Line("record 101, field 1: empty field, stored as 0"),
        Line("text after field 1,530 is ignored, from byte 4841")}},
      {"a byte-order mark",
       "\xEF\xBB\xBF" + OldFile(),
       {Line("starts with a byte-order mark"), Line("record 1, field 1: '\xEF\xBB\xBF"
                                                    "1' is not a number, stored as 0")}},
      {"UTF-16",
       Utf16("1,2"),
       {Line("UTF-16 text, not the plain text of an old file"),
        Line("record 1, field 1: $'\\377\\376''1'$'\\000' is not a number, stored as 0"),
        Line("record 1, field 2: $'\\000''2'$'\\000' is not a number, stored as 0")}},
      {"NUL bytes",
       OldFile({{2, 3, std::string("3\0", 2)}}),
       {Line("line 2: binary content (NUL or other control bytes)"),
        Line("record 2, field 3: '3'$'\\000' is not a number, stored as 3")}},
      // The blank before the first tab makes two fields of it, so record 4 starts one on.
      {"a tab after a blank is skipped, one without runs fields together",
       OldFile({{1, 1, "1 \t2"}, {4, 2, "2\t3"}}),
       {Line("line 4: a tab with no blank before it, so fields run together"),
        Line("record 4, field 3: '2'$'\\t''3' is not a number, stored as 2"),
        Line("text after field 1,530 is ignored, from byte 4845")}},
      {"semicolons",
       "1;2,3,4;5\r\n" + OldFile(),
       {Line("line 1: semicolons, which do not separate fields"),
        Line("record 1, field 1: '1;2' is not a number, stored as 1"),
        Line("record 1, field 3: '4;5' is not a number, stored as 4"),
        Line("text after field 1,530 is ignored, from byte 4844")}},
      {"a header line, with CR line ends",
       "1,2,3,4,5,6\r"
       "PLANT 5 CABLE DATA\r" +
           OldFile(),
       {Line("line 2: a line of words (a header or a comment?)"),
        Line("record 2, field 1: 'PLANT' is not a number, stored as 0"),
        Line("record 2, field 3: 'CABLE' is not a number, stored as 0"),
        Line("record 2, field 4: 'DATA' is not a number, stored as 0"),
        Line("text after field 1,530 is ignored, from byte 4843")}},
      {"a DEL byte after lines ended by CR alone",
       "1,2,3,4,5,6\r1,2,3\x7F,4,5,6\r" + OldFile(),
       {Line("line 2: binary content (NUL or other control bytes)"),
        Line("record 2, field 3: '3'$'\\177' is not a number, stored as 3"),
        Line("text after field 1,530 is ignored, from byte 4833")}},
      {"one word among numbers is no line of words",
       OldFile({{2, 2, "x"}}),
       {Line("record 2, field 2: 'x' is not a number, stored as 0")}},
      {"texts cut to 20 characters, none split, controls escaped",
       OldFile({{1, 5,
                 "\xC3\xA9"
                 "123456789012345678901"},
                {2, 5, "\x1B[2J"}}),
       {Line("line 2: binary content (NUL or other control bytes)"),
        Line("record 1, field 5: '\xC3\xA9"
             "1234567890123456789' is not a number, stored as 0"),
        Line("record 2, field 5: $'\\033''[2J' is not a number, stored as 0")}},
      {"no stored value for a text that did not fit",
       OldFile({{1, 1, "99999abc"}}),
       {Line("record 1, field 1: '99999abc' is not a number")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WarningLines(c.text), c.lines) << c.what;
    EXPECT_EQ(WarningLines(c.text, kFromFile), c.lines) << c.what << ", from a file";
  }
  // The same through a small buffer refilled in pieces, which ends lines, fields and words
  // anywhere.
  for (const std::size_t piece : {1, 5, 13}) {
    // Neither 5 nor 13 divides the 19 bytes of a record, so the breaks drift from record to
    // record; pieces of 1 break after every byte. A larger piece must still fit the 16-byte
    // buffer.
    for (const Case& c : cases) {
      EXPECT_EQ(WarningLines(c.text, piece), c.lines) << c.what << ", pieces of " << piece;
    }
  }
}

// The first warning stands for the file: one about the whole file, else the first field's with
// the count of such fields; and a field that did not fit is named with its text.
TEST(InputWarningsTest, TheFirstReasonAndTheMisfit) {
  InputWarnings quoted;
  Read(OldFile({{2, 5, "\"12.5\""}, {3, 5, "\"12.5\""}}), quoted);
  ASSERT_TRUE(quoted.FirstReason());
  EXPECT_EQ(quoted.FirstReason()->text, "record 2, field 5: '\"12.5\"' is not a number");
  // Both quoted fields count as alike, though the text names only the first and leaves out the
  // stored value.
  EXPECT_EQ(quoted.FirstReason()->alike, 2);
  EXPECT_EQ(quoted.MisfitCause(), "");

  InputWarnings marked;
  Read("\xEF\xBB\xBF" + OldFile(), marked);
  EXPECT_EQ(marked.FirstReason()->text, "starts with a byte-order mark");
  // The mark itself, and field 1 of record 1, which has the mark's bytes in front of its digit.
  EXPECT_EQ(marked.Count(), 2);

  InputWarnings misfit;
  // Both numbers are well formed but too large: 40000 is over 32767, and 1e39 is over the largest
  // 32-bit real, about 3.4e38. A misfit alone is no warning, so FirstReason stays empty, and the
  // earlier field is the one named.
  Read(OldFile({{3, 4, "40000"}, {3, 6, "1e39"}}), misfit);
  EXPECT_FALSE(misfit.FirstReason());
  EXPECT_EQ(misfit.MisfitCause(), "'40000' does not fit a 16-bit field");
  InputWarnings real_misfit;
  // Needs a text of its own, since the 40000 above comes first and hides this field.
  Read(OldFile({{3, 6, "1e39"}}), real_misfit);
  EXPECT_EQ(real_misfit.MisfitCause(), "'1e39' does not fit a 32-bit real field");
}

}  // namespace
}  // namespace powconv
