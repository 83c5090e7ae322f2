/*
 * Checks which screen width a window size gives, or that it is refused.
 */
#include "screen/terminal.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace powconv {
namespace {

TEST(ScreenWidthForTest, EightyFortyOrRefused) {
  struct Case {
    TerminalSize size;
    std::optional<int> width;
  };
  // A size of 0 rows gives 80 even with 30 columns: the zero is handled before the limits.
  const std::vector<Case> cases = {
      {{25, 80}, 80}, {{40, 120}, 80}, {{25, 79}, 40},           {{10, 40}, 40},
      {{0, 0}, 80},   {{0, 30}, 80},   {{25, 39}, std::nullopt}, {{9, 80}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenWidthFor(c.size), c.width) << c.size.rows << "x" << c.size.columns;
  }
}

}  // namespace
}  // namespace powconv
