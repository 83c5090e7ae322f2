// powconv: converts data files of the old structure (2.0) to the new one (2.1). Without
// arguments it runs the interactive dialogue; with arguments, the batch command line. Here, and
// only here, the host's adapters are chosen and handed to the rest.
#include "cli/run_command_line.h"
#include "dialogue/run_dialogue.h"

#ifdef _WIN32
#include "host/windows/console_stop.h"
#include "host/windows/process_environment.h"
#include "host/windows/process_setup.h"
#include "host/windows/standard_streams.h"
#include "host/windows/wide_text.h"
#include "host/windows/windows_batch_host.h"
#include "host/windows/windows_file_system.h"
#include "host/windows/windows_terminal.h"
#else
#include "host/posix/posix_batch_host.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_terminal.h"
#include "host/posix/process_environment.h"
#include "host/posix/process_setup.h"
#include "host/posix/standard_streams.h"
#include "host/posix/stop_signals.h"
#endif

namespace powconv {
namespace {

#ifdef _WIN32

int RunBatch(int argc, char** argv) {
  WindowsBatchHost host;
  return RunCommandLine(argc, argv, host);
}

int RunDialogueOnTheTerminal() {
  const ConsoleStopCatcher stops;
  // On the console the dialogue draws on a screen buffer of its own, which goes at its end:
  // standard error is never its screen, so the failures' lines are all written.
  const DialogueHost host{OpenProcessTerminal, HostFileSystem(), HostEnvironment(), false};
  return RunDialogue(host);
}

#else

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

#endif

}  // namespace
}  // namespace powconv

#ifdef _WIN32

// The command line as Windows keeps it, in UTF-16, held as WTF-8 from here on.
int wmain(int argc, wchar_t** wide_argv) {
  using namespace powconv;
  PrepareProcess();
  std::vector<std::string> arguments = Wtf8Arguments(argc, wide_argv);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int status = argc > 1 ? RunBatch(argc, argv.data()) : RunDialogueOnTheTerminal();
  if (status == kStoppedBySignal) ExitAsStopped();
  return status;
}

#else

int main(int argc, char** argv) {
  using namespace powconv;
  PrepareProcess();
  const int status = argc > 1 ? RunBatch(argc, argv) : RunDialogueOnTheTerminal();
  if (status == kStoppedBySignal) DieBySignal(StopSignal());
  return status;
}

#endif
