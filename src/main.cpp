// powconv: converts data files of the old structure (2.0) to the new one (2.1). Without
// arguments it runs the interactive dialogue; with arguments, the batch command line.
#include "cli/cli.h"
#include "dialogue/dialogue.h"

int main(int argc, char** argv) {
  return argc > 1 ? powconv::RunCommandLine(argc, argv) : powconv::RunDialogue();
}
