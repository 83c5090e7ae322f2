// powconv: converts data files of the old structure (2.0) to the new one (2.1). Without
// arguments it runs the interactive dialogue; with arguments, the batch command line.
#include "cli/cli.h"
#include "dialogue/dialogue.h"
#include "platform/posix_file_system.h"

int main(int argc, char** argv) {
  if (argc > 1) return powconv::RunCommandLine(argc, argv);
  powconv::IgnoreFileSizeSignal();
  return powconv::RunDialogue();
}
