#include "dialogue/dialogue.h"

#include <iostream>
#include <memory>

#include "dialogue/conversion_dialogue.h"
#include "platform/host_names.h"
#include "platform/posix_file_system.h"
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
    diagnostics << (StopRequested() ? "powconv: stopped by a signal\n"
                                    : "powconv: the keyboard input ended\n")
                << std::flush;
    return 1;
  }
}

int RunDialogue() {
  const std::unique_ptr<Terminal> terminal = OpenProcessTerminal();
  Console console(*terminal);
  PosixFileSystem files;
  return RunConversionDialogue(console, files, HostEnvironment(), std::cerr);
}

}  // namespace powconv
