#include "dialogue/dialogue.h"

#include <cstdio>

namespace powconv {

int RunDialogue() {
  std::fputs(
      "powconv: the interactive dialogue is not built yet; convert files with "
      "'powconv convert FILE...' (see 'powconv --help')\n",
      stderr);
  return 1;
}

}  // namespace powconv
