// powconv: converts data files of the old structure (2.0) to the new one (2.1). Without
// arguments it runs the interactive dialogue; with arguments, the batch command line. Here, and
// only here, the host's adapters are chosen and handed to the rest.
#include "cli/run_command_line.h"
#include "dialogue/run_dialogue.h"
#include "host/posix/posix_batch_host.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_terminal.h"
#include "host/posix/process_environment.h"
#include "host/posix/process_setup.h"
#include "host/posix/standard_streams.h"
#include "host/posix/stop_signals.h"

namespace powconv {
namespace {

int RunBatch(int argc, char** argv) {
  PosixBatchHost host;
  return RunCommandLine(argc, argv, host);
}

int RunDialogueOnTheTerminal() {
  PosixFileSystem files;
  const DialogueHost host{OpenProcessTerminal, files, HostEnvironment(),
                          StandardErrorIsTheScreen()};
  return RunDialogue(host);
}

}  // namespace
}  // namespace powconv

int main(int argc, char** argv) {
  using namespace powconv;
  PrepareProcess();
  const int status = argc > 1 ? RunBatch(argc, argv) : RunDialogueOnTheTerminal();
  if (status == kStoppedBySignal) DieBySignal(StopSignal());
  return status;
}
