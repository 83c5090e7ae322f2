/*
 * Compares PrintZonedLine with the same output built from single print calls on a second
 * BufferPrintTarget, over several start columns and closing texts.
 */
#include "textio/print.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace powconv {
namespace {

// A zoned line from any column, the 16-bit column's wrap too, writes what its items one by one
// write.
TEST(PrintTest, AZonedLineIsItsItemsOneByOne) {
  const std::array<NumberText, 3> numbers{FormatInteger(-32768),
                                          FormatNumber(Extended::FromSingle(0.1f)),
                                          FormatNumber(Extended::FromDouble(-1.5e300))};
  // The lengths lie around 14 and around 65536, where a 16-bit column returns to 0.
  for (const std::size_t before : {0u, 1u, 13u, 14u, 15u, 65520u, 65535u, 65536u}) {
    for (const std::string& text : {std::string(), std::string("U"), std::string(40, 'X')}) {
      const std::string lead(before, 'a');
      BufferPrintTarget line;
      PrintString(line, lead);
      line.PrintZonedLine(numbers, text);
      // More text and a comma follow the line end, so a wrong column left behind by PrintZonedLine
      // would show as different padding.
      PrintString(line, "next");
      line.PrintComma();
      BufferPrintTarget items;
      PrintString(items, lead);
      for (const NumberText& number : numbers) {
        items.PrintNumberText(number);
        items.PrintComma();
      }
      PrintString(items, text);
      items.PrintLineEnd();
      PrintString(items, "next");
      items.PrintComma();
      EXPECT_EQ(line.Text(), items.Text()) << before << " " << text.size();
    }
  }
}

}  // namespace
}  // namespace powconv
