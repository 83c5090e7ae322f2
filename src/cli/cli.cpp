#include "cli/cli.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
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

// "powconv: out of memory (error 7)", written without asking for memory.
int OutOfMemory(int status) noexcept {
  const std::string_view meaning = CodeMeaning(kCodeOutOfMemory);
  std::fprintf(stderr, "powconv: %.*s (error %d)\n", static_cast<int>(meaning.size()),
               meaning.data(), kCodeOutOfMemory);
  return status;
}

// The line of a failure that ends the run before any file: its code's meaning and number.
int RunFailed(const Failure& failure, int status) {
  std::fprintf(stderr, "powconv: %s (error %d)\n",
               std::string(CodeMeaning(failure.code())).c_str(), failure.code());
  return status;
}

// The open files a batch may use, the process's limit raised and the descriptor table grown
// once for the most it will hold.
BatchSettings SettingsFor(const CommandLine& line) {
  BatchSettings settings;
  const std::size_t limit = RaiseOpenFileLimit();
  const std::size_t open = OpenDescriptorCount();
  settings.spare_open_files = limit > open ? limit - open : 0;
  ReserveOpenFiles(open + MostOpenFiles(line.files.size(), settings.spare_open_files));
  return settings;
}

// Hears the stop signals on a thread of their own; where no thread is to be had, a catcher
// that the batch asks between its files.
void StartStopSignals(std::optional<StopSignalCatcher>& catcher) {
  try {
    StartTempFileCleanup(ReportBatchStopped);
  } catch (const std::exception&) {
    catcher.emplace();
  }
}

int RunBatch(const CommandLine& line) {
  IgnoreFileSizeSignal();
  BatchSettings settings = SettingsFor(line);
  std::optional<StopSignalCatcher> catcher;
  StartStopSignals(catcher);
  try {
    return RunFiles(line, HostFileSystem(), settings);
  } catch (const RunStopped& stopped) {
    ReportBatchStopped(stopped.signal_number());
    DieBySignal(stopped.signal_number());
  }
}

// Show and diff only read: no temporary file can be left, so a signal may end them as it comes.
int ShowOrDiff(const CommandLine& line) {
  if (line.kind == CommandKind::kDiff) return RunDiff(line, HostFileSystem());
  BatchSettings settings = SettingsFor(line);
  std::unique_ptr<Pager> pager;
  if (!line.options.show.no_pager && StandardOutputIsTerminal()) {
    if (const std::optional<PagerCommand> command = ChoosePager(HostEnvironment())) {
      pager = Pager::Start(*command);
      settings.output_to_pager = pager != nullptr;
    }
  }
  return RunFiles(line, HostFileSystem(), settings);
}

int RunParsed(int argc, char** argv, int& failed) {
  CommandLine line;
  try {
    line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    return Usage(error.what());
  }
  if (line.kind == CommandKind::kDiff) failed = kDiffTroubleStatus;
  try {
    switch (line.kind) {
      case CommandKind::kHelp:
        return Answer(UsageText());
      case CommandKind::kVersion:
        return Answer(VersionText());
      case CommandKind::kShow:
      case CommandKind::kDiff:
        return ShowOrDiff(line);
      case CommandKind::kConvert:
      case CommandKind::kCheck:
        break;
    }
    return RunBatch(line);
  } catch (const Failure& failure) {
    return RunFailed(failure, failed);
  }
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  IgnoreBrokenPipe();
  KeepStandardStreamsTaken();
  int failed = 1;  // diff's trouble is 2, as cmp's is
  try {
    return RunParsed(argc, argv, failed);
  } catch (const std::exception&) {
    // No memory: for the arguments, a text, a thread's start.
    return OutOfMemory(failed);
  }
}

}  // namespace powconv
