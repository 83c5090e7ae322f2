#include "cli/cli.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/checked_output.h"
#include "cli/command_line.h"
#include "cli/messages.h"
#include "platform/posix_file_system.h"
#include "host/posix/standard_streams.h"
#include "host/posix/stop_signals.h"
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
int OutOfMemory() noexcept {
  const std::string_view meaning = CodeMeaning(kCodeOutOfMemory);
  std::fprintf(stderr, "powconv: %.*s (error %d)\n", static_cast<int>(meaning.size()),
               meaning.data(), kCodeOutOfMemory);
  return 1;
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
  BatchSettings settings;
  const std::size_t limit = RaiseOpenFileLimit();
  const std::size_t open = OpenDescriptorCount();
  settings.spare_open_files = limit > open ? limit - open : 0;
  ReserveOpenFiles(open + MostOpenFiles(line.files.size(), settings.spare_open_files));
  std::optional<StopSignalCatcher> catcher;
  StartStopSignals(catcher);
  try {
    return RunFiles(line, HostFileSystem(), settings);
  } catch (const RunStopped& stopped) {
    ReportBatchStopped(stopped.signal_number());
    DieBySignal(stopped.signal_number());
  }
}

int RunParsed(int argc, char** argv) {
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
      return Answer(VersionText());
    case CommandKind::kConvert:
    case CommandKind::kCheck:
      break;
  }
  try {
    return RunBatch(line);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "powconv: %s (error %d)\n",
                 std::string(CodeMeaning(failure.code())).c_str(), failure.code());
    return 1;
  }
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  IgnoreBrokenPipe();
  KeepStandardStreamsTaken();
  try {
    return RunParsed(argc, argv);
  } catch (const std::exception&) {
    // No memory: for the arguments, a text, a thread's start.
    return OutOfMemory();
  }
}

}  // namespace powconv
