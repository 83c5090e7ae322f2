#include "cli/cli.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/checked_output.h"
#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/value_diff.h"
#include "platform/pager.h"
#include "platform/posix_file_system.h"
#include "platform/standard_streams.h"
#include "platform/stop_signals.h"
#include "platform/temp_file_cleanup.h"

namespace powconv {

namespace {

int Usage(const std::string& reason) {
  std::fprintf(stderr, "powconv: %s\nTry 'powconv --help'.\n", reason.c_str());
  return kUsageStatus;
}

// --help and --version: the text on standard output, which must take it.
int Answer(const std::string& text) {
  CheckedOutput output;
  if (output.Write(text)) return 0;
  std::fprintf(stderr, "%s\n", WriteErrorLine(output.FailureWords()).c_str());
  return 1;
}

// The line of a failure that ends the run before any file: `code`'s meaning and number.
int RunFailed(ErrorCodeValue code, int status) {
  std::fprintf(stderr, "powconv: %s (error %d)\n", std::string(CodeMeaning(code)).c_str(), code);
  return status;
}

// Show and diff only read: no temporary file can be left, so a signal may end them as it comes.
int ShowOrDiff(const CommandLine& line) {
  const int failed = line.kind == CommandKind::kDiff ? kDiffTroubleStatus : 1;
  try {
    if (line.kind == CommandKind::kDiff) return RunDiff(line, HostFileSystem());
    BatchSettings settings;
    settings.open_file_limit = RaiseOpenFileLimit();
    ReserveOpenFiles(MostOpenFiles(line.files.size(), settings.open_file_limit));
    std::unique_ptr<Pager> pager;
    if (!line.options.show.no_pager && StandardOutputIsTerminal()) {
      if (const std::optional<PagerCommand> command = ChoosePager(HostEnvironment())) {
        pager = Pager::Start(*command);
        settings.output_to_pager = pager != nullptr;
      }
    }
    return RunFiles(line, HostFileSystem(), settings);
  } catch (const Failure& failure) {
    return RunFailed(failure.code(), failed);
  } catch (const std::exception&) {
    return RunFailed(kCodeOutOfMemory, failed);
  }
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  IgnoreBrokenPipe();
  KeepStandardStreamsTaken();
  CommandLine line;
  try {
    line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    return Usage(error.what());
  }
  switch (line.kind) {
    case CommandKind::kHelp:
      return Answer(UsageText());
    case CommandKind::kVersion:
      return Answer("powconv " POWCONV_VERSION "\n");
    case CommandKind::kShow:
    case CommandKind::kDiff:
      return ShowOrDiff(line);
    case CommandKind::kConvert:
    case CommandKind::kCheck:
      break;
  }
  IgnoreFileSizeSignal();
  try {
    BatchSettings settings;
    settings.open_file_limit = RaiseOpenFileLimit();
    ReserveOpenFiles(MostOpenFiles(line.files.size(), settings.open_file_limit));
    StartTempFileCleanup(ReportBatchStopped);
    return RunFiles(line, HostFileSystem(), settings);
  } catch (const Failure& failure) {
    return RunFailed(failure.code(), 1);
  } catch (const std::exception&) {
    // No memory, or no thread for the signals: nothing was touched yet.
    return RunFailed(kCodeOutOfMemory, 1);
  }
}

}  // namespace powconv
