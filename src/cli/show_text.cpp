/*
 * Turns the stored values of one file into a table, CSV rows or JSON, and supplies what stands
 * between the texts of several files. ShowText picks a writer by format, which appends through
 * Text to one string. ShowFraming keeps the state that outlives a file: Before goes ahead of each
 * text, End after the last. The two must agree, since the CSV header has to match the rows and
 * JSON objects get their commas and final line end only from the framing.
 */
#include "cli/show_text.h"

#include <array>
#include <charconv>
#include <utility>

#include "textio/quoted_text.h"
#include "textio/shortest_text.h"

namespace powconv {

namespace {

constexpr std::string_view kRecordColumns = "record,int1,int2,int3,int4,real1,real2";
constexpr std::string_view kCableColumns = "cable,name,factor";

// The table's columns: right-aligned numbers, each after two blanks, the reals after one (a
// real's text is at most 16 characters): 6 + 4 x 8 + 2 x 17 + 7 = 79 columns.
constexpr int kRecordWidth = 6;
constexpr int kIntegerWidth = 8;
constexpr int kRealWidth = 17;

// The decimal digits of `value`, in `room`.
std::string_view IntegerText(int value, std::array<char, 12>& room) {
  // Twelve places hold any 32-bit int, as -2147483648 takes 11. The digits get no end mark, and
  // the view returned points into `room`, which must outlive it.
  const auto written = std::to_chars(room.data(), room.data() + room.size(), value);
  return {room.data(), static_cast<std::size_t>(written.ptr - room.data())};
}

// Appends to a string it does not own, which must outlive it. The 16-bit fields reach the int
// overloads by promotion, so they come out as digits and not as characters.
class Text {
 public:
  explicit Text(std::string& out) : out_(out) {}

  Text& operator<<(std::string_view text) {
    out_ += text;
    return *this;
  }
  Text& operator<<(char c) {
    out_ += c;
    return *this;
  }
  Text& operator<<(int value) {
    std::array<char, 12> room;
    return *this << IntegerText(value, room);
  }
  Text& operator<<(float value) { return *this << ShortestSingleText(value).view(); }

  // `text` right-aligned in `width` columns.
  void Right(std::string_view text, int width) {
    // Text wider than the column is written whole and pushes the rest of the line right. For "-5"
    // in 8 columns, 6 blanks go first.
    const auto length = static_cast<int>(text.size());
    if (length < width) out_.append(static_cast<std::size_t>(width - length), ' ');
    out_ += text;
  }
  void Right(int value, int width) {
    std::array<char, 12> room;
    Right(IntegerText(value, room), width);
  }
  void Right(float value, int width) { Right(ShortestSingleText(value).view(), width); }

 private:
  std::string& out_;
};

// Rows count from 1 and are used as the index unchanged, so the loops here leave element 0 alone.
const ConversionRecord& Record(const RecordStore& store, int row) {
  return (*store.Records)[static_cast<std::size_t>(row)];
}

const CableRow& Cable(const RecordStore& store, int row) {
  return store.Cables[static_cast<std::size_t>(row)];
}

std::string_view StructureWords(FileStructure structure) {
  return structure == FileStructure::kNew ? "new structure (2.1)" : "old structure (2.0)";
}

void WriteTable(const ShownFile& file, Text& out) {
  const bool is_new = file.structure == FileStructure::kNew;
  out << QuotedText(file.name) << ": " << StructureWords(file.structure) << '\n';
  if (is_new) {
    out << "header " << file.store.HeaderValue << "\n\ncable  name    factor\n";
    for (int row = 1; row <= kCableRowCount; ++row) {
      const CableRow& cable = Cable(file.store, row);
      out.Right(row, 5);
      out << "  " << cable.CableName;
      // Names are left-aligned, so the blanks follow: an empty text right-aligned in what is left
      // of 8 columns. A 3-character name gets 5 blanks; one of 8 or more makes the width zero or
      // negative and gets none.
      out.Right("", 8 - static_cast<int>(cable.CableName.size()));
      out << cable.CableFactor << '\n';
    }
  }
  out << "\nrecord    int1    int2    int3    int4            real1            real2"
      << (is_new ? "  block\n" : "\n");
  for (int row = 1; row <= kRecordCount; ++row) {
    const ConversionRecord& record = Record(file.store, row);
    out.Right(row, kRecordWidth);
    for (const std::int16_t value :
         {record.IntField1, record.IntField2, record.IntField3, record.IntField4}) {
      out.Right(value, kIntegerWidth);
    }
    out.Right(record.RealField1, kRealWidth);
    out.Right(record.RealField2, kRealWidth);
    if (is_new) out << "  " << record.BlockLocation;
    out << '\n';
  }
}

// A CSV field: as it is, or in double quotes with each quote doubled when it holds a comma, a
// quote or a line end.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    // Doubling keeps a reader from taking an inner quote for the end of the field: a"b becomes
    // "a""b".
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

void WriteCsv(const ShownFile& file, const ShowOptions& options, bool several, Text& out) {
  const bool is_new = file.structure == FileStructure::kNew;
  // The terminal quoting comes first and the CSV quoting second, because the latter has to see the
  // text as it will be printed. With one file the prefix is empty.
  const std::string name = several ? CsvField(QuotedText(file.name)) + "," : std::string();
  if (options.cables) {
    if (!is_new) return;
    for (int row = 1; row <= kCableRowCount; ++row) {
      const CableRow& cable = Cable(file.store, row);
      out << name << row << ',' << CsvField(cable.CableName) << ',' << cable.CableFactor << "\r\n";
    }
    return;
  }
  for (int row = 1; row <= kRecordCount; ++row) {
    const ConversionRecord& record = Record(file.store, row);
    out << name << row << ',' << record.IntField1 << ',' << record.IntField2 << ','
        << record.IntField3 << ',' << record.IntField4 << ',' << record.RealField1 << ','
        << record.RealField2;
    if (is_new) {
      out << ',' << CsvField(record.BlockLocation);
    } else if (several) {
      out << ',';  // the block column every row has when files of both structures are shown
    }
    out << "\r\n";
  }
}

// A JSON string: quotes, backslashes and control bytes escaped. The names passed are already
// made safe by the quoting rule, so the text is valid UTF-8.
std::string JsonString(std::string_view text) {
  std::string result = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      result += '\\';
      result += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      result += "\\u00";
      result += kHex[(c >> 4) & 0xF];
      result += kHex[c & 0xF];
    } else {
      result += c;
    }
  }
  return result + '"';
}

void WriteJson(const ShownFile& file, Text& out) {
  const bool is_new = file.structure == FileStructure::kNew;
  out << "{\"name\": " << JsonString(QuotedText(file.name))
      << ", \"structure\": " << (is_new ? "\"2.1\"" : "\"2.0\"");
  if (is_new) {
    out << ", \"header\": " << file.store.HeaderValue << ",\n \"cables\": [";
    for (int row = 1; row <= kCableRowCount; ++row) {
      const CableRow& cable = Cable(file.store, row);
      out << (row == 1 ? "" : ",") << "\n  {\"cable\": " << row
          << ", \"name\": " << JsonString(cable.CableName) << ", \"factor\": " << cable.CableFactor
          << '}';
    }
    out << ']';
  }
  out << ",\n \"records\": [";
  for (int row = 1; row <= kRecordCount; ++row) {
    const ConversionRecord& record = Record(file.store, row);
    out << (row == 1 ? "" : ",") << "\n  {\"record\": " << row << ", \"int1\": " << record.IntField1
        << ", \"int2\": " << record.IntField2 << ", \"int3\": " << record.IntField3
        << ", \"int4\": " << record.IntField4 << ", \"real1\": " << record.RealField1
        << ", \"real2\": " << record.RealField2;
    if (is_new) out << ", \"block\": " << JsonString(record.BlockLocation);
    out << '}';
  }
  out << "]}";
}

}  // namespace

std::string ShowText(const ShownFile& file, const ShowOptions& options, bool several) {
  // Room for every line at once: a text grown step by step is copied and faulted in anew. The
  // longest lines: a table's 79 columns, a CSV row of extreme values, a JSON record.
  constexpr std::size_t kLongestLine[] = {80, 72, 150};
  std::string result;
  // The format's number is the index, so kLongestLine must keep the order of ShowFormat. The 16
  // extra lines allow for what is printed besides the records. A text longer than the reservation
  // still grows as needed.
  result.reserve((kRecordCount + 16) * (kLongestLine[static_cast<std::size_t>(options.format)] +
                                        (several ? file.name.size() : 0)));
  Text out(result);
  switch (options.format) {
    case ShowFormat::kTable:
      WriteTable(file, out);
      break;
    case ShowFormat::kCsv:
      WriteCsv(file, options, several, out);
      break;
    case ShowFormat::kJson:
      WriteJson(file, out);
      break;
  }
  return result;
}

ShowFraming::ShowFraming(const ShowOptions& options, std::size_t file_count)
    : options_(options), several_(file_count > 1) {}

// Must be called once for each file shown, in order: the first call clears first_, which later
// calls and End go by.
std::string ShowFraming::Before(FileStructure structure) {
  const bool first = std::exchange(first_, false);
  switch (options_.format) {
    case ShowFormat::kTable:
      return first ? "" : "\n";
    case ShowFormat::kCsv: {
      if (!first) return "";
      const std::string_view columns = options_.cables ? kCableColumns : kRecordColumns;
      // The header is written before the structures of later files are known, so for records of
      // several files it names the block column regardless, and WriteCsv gives old rows an empty
      // one. A single old file gets neither.
      const bool block = !options_.cables && (several_ || structure == FileStructure::kNew);
      return std::string(several_ ? "file," : "") + std::string(columns) + (block ? ",block" : "") +
             "\r\n";
    }
    case ShowFormat::kJson:
      if (!several_) return "";
      return first ? "[" : ",\n";
  }
  return "";
}

std::string ShowFraming::End() const {
  if (first_) return "";
  // Two files come out as "[", first object, ",\n", second object, "]\n". Table and CSV texts
  // already end their own lines.
  if (options_.format == ShowFormat::kJson) return several_ ? "]\n" : "\n";
  return "";
}

}  // namespace powconv
