#include "cli/cli.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/command_line.h"
#include "cli/messages.h"
#include "platform/posix_file_system.h"
#include "platform/stop_signals.h"
#include "platform/temp_file_cleanup.h"

namespace powconv {

int RunCommandLine(int argc, char** argv) {
  CommandLine line;
  try {
    line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "powconv: %s\nTry 'powconv --help'.\n", error.what());
    return 2;
  }
  switch (line.kind) {
    case CommandKind::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandKind::kVersion:
      std::puts("powconv " POWCONV_VERSION);
      return 0;
    case CommandKind::kConvert:
    case CommandKind::kCheck:
      break;
  }
  IgnoreFileSizeSignal();
  IgnoreBrokenPipe();
  try {
    StartTempFileCleanup(ReportBatchStopped);
    BatchSettings settings;
    settings.open_file_limit = RaiseOpenFileLimit();
    return RunFiles(line, HostFileSystem(), settings);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "powconv: %s (error %d)\n",
                 std::string(CodeMeaning(failure.code())).c_str(), failure.code());
    return 1;
  } catch (const std::exception&) {
    // No memory, or no thread for the signals: nothing was touched yet.
    std::fprintf(stderr, "powconv: %s (error %d)\n",
                 std::string(CodeMeaning(kCodeOutOfMemory)).c_str(), kCodeOutOfMemory);
    return 1;
  }
}

}  // namespace powconv
