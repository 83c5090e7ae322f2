/*
 * Picks a screen 80 or 40 columns wide, or none for small windows.
 */
#include "screen/terminal.h"

namespace powconv {

std::optional<int> ScreenWidthFor(TerminalSize size) {
  if (size.rows == 0 || size.columns == 0) return 80;
  if (size.columns < 40 || size.rows < 10) return std::nullopt;
  return size.columns >= 80 ? 80 : 40;
}

}  // namespace powconv
