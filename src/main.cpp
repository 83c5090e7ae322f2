// powconv: converts data files of the old structure (2.0) to the new one (2.1). Without
// arguments it runs the interactive dialogue; with arguments, the batch command line. Here, and
// only here, the host's adapters are chosen and handed to the rest.
#include "cli/cli.h"
#include "dialogue/dialogue.h"
#include "host/posix/posix_terminal.h"
#include "host/posix/standard_streams.h"
#include "host/posix/stop_signals.h"
#include "platform/host_names.h"
#include "platform/posix_file_system.h"

int main(int argc, char** argv) {
  using namespace powconv;
  SetSignalNamer(PosixSignalName);
  if (argc > 1) return RunCommandLine(argc, argv);
  IgnoreFileSizeSignal();
  IgnoreBrokenPipe();
  PosixFileSystem files;
  const DialogueHost host{OpenProcessTerminal, files, HostEnvironment(),
                          StandardErrorIsTheScreen()};
  const int status = RunDialogue(host);
  if (status == kStoppedBySignal) DieBySignal(StopSignal());
  return status;
}
