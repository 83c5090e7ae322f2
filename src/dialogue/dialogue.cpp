/*
 * Builds what one dialogue run needs, runs it, and turns a normal end, a closed keyboard or a stop
 * signal into a status. The inner function works on a console and file system it is handed; the
 * outer one supplies the process's terminal and acts on the stop status.
 */
#include "dialogue/dialogue.h"

#include <iostream>
#include <memory>

#include "dialogue/conversion_dialogue.h"
#include "platform/host_names.h"
#include "platform/posix_file_system.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "textio/channels.h"
#include "textio/console.h"

namespace powconv {

namespace {

// Closes what the run left open and gives the screen back as it stands.
void EndRun(Console& console) {
  CloseAllChannels();
  console.RestoreCursor();
}

}  // namespace

int RunConversionDialogue(Console& console, FileSystem& files, const Environment& environment,
                          std::ostream& diagnostics) {
  ResetFailures();
  ChannelTable channels(files, environment);
  // Declared after the channel table, so it is destroyed before the table it refers to.
  const ScopedChannelTable installed_channels(channels);
  const ScopedConsole installed_console(console);
  const HostNames names(files, environment);
  ConversionDialogue dialogue(console, files, names);
  try {
    const int status = dialogue.Run();
    EndRun(console);
    return status;
  } catch (const KeyboardClosed&) {
    EndRun(console);
    diagnostics << "powconv: the keyboard input ended\n" << std::flush;
    return 1;
  } catch (const RunStopped& stopped) {
    // What was being written is discarded with the channel table, never committed.
    console.RestoreCursor();
    diagnostics << "powconv: stopped by " << SignalName(stopped.signal_number()) << '\n'
                << std::flush;
    return kStoppedBySignal;
  }
}

int RunDialogue() {
  int status = 0;
  {
    const std::unique_ptr<Terminal> terminal = OpenProcessTerminal();
    Console console(*terminal);
    PosixFileSystem files;
    status = RunConversionDialogue(console, files, HostEnvironment(), std::cerr);
  }
  // Stands outside the block so that the console and terminal are already destroyed when the
  // signal ends the process.
  if (status == kStoppedBySignal) DieBySignal(StopSignal());
  return status;
}

}  // namespace powconv
