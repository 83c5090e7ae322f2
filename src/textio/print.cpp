#include "textio/print.h"

#include "textio/number_text.h"

namespace powconv {

namespace {
constexpr std::string_view kZoneOfBlanks = "              ";  // kZoneWidth blanks
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

void PrintNumber(PrintTarget& target, const Extended& value) {
  const NumberText text = FormatNumber(value);
  target.PrintItem(text.view());
}

void PrintString(PrintTarget& target, std::string_view text) {
  if (!text.empty()) target.PrintItem(text);
}

int ZoneBlanks(unsigned column) { return kZoneWidth - static_cast<int>(column % kZoneWidth); }

void LinePrintTarget::PrintComma() {
  Write(kZoneOfBlanks.substr(0, static_cast<std::size_t>(ZoneBlanks(Column()))));
}

void BufferPrintTarget::Write(std::string_view bytes) {
  text_.append(bytes);
  column_ = static_cast<std::uint16_t>(column_ + bytes.size());
}

void BufferPrintTarget::WriteLineEnd() {
  text_.append(kLineEnd);
  column_ = 0;
}

}  // namespace powconv
