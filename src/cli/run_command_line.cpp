#include "cli/run_command_line.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/checked_output.h"
#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/value_diff.h"
#include "errors/stop_flag.h"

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
  std::fprintf(stderr, "powconv: %s (error %d)\n", std::string(CodeMeaning(failure.code())).c_str(),
               failure.code());
  return status;
}

// The open files a batch may use, the process's limit raised and the descriptor table grown
// once for the most it will hold.
BatchSettings SettingsFor(const CommandLine& line, BatchHost& host) {
  BatchSettings settings;
  settings.spare_open_files = host.SpareOpenFiles();
  settings.error_is_terminal = host.ErrorIsTerminal();
  host.ReserveOpenFiles(MostOpenFiles(line.files.size(), settings.spare_open_files));
  return settings;
}

int RunBatch(const CommandLine& line, BatchHost& host) {
  BatchSettings settings = SettingsFor(line, host);
  host.HearStopSignals(ReportBatchStopped);
  try {
    return RunFiles(line, host.Files(), settings);
  } catch (const RunStopped& stopped) {
    ReportBatchStopped(stopped.signal_number());
    return kStoppedBySignal;
  }
}

// Show and diff only read: no temporary file can be left, so a signal may end them as it comes.
int ShowOrDiff(const CommandLine& line, BatchHost& host) {
  if (line.kind == CommandKind::kDiff) return RunDiff(line, host.Files());
  BatchSettings settings = SettingsFor(line, host);
  std::unique_ptr<RunningPager> pager;
  if (!line.options.show.no_pager && host.OutputIsTerminal()) {
    pager = host.StartPager();
    settings.output_to_pager = pager != nullptr;
  }
  return RunFiles(line, host.Files(), settings);
}

int RunParsed(int argc, char** argv, BatchHost& host, int& failed) {
  CommandLine line;
  try {
    line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                            host.EnvironmentVariables());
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
        return ShowOrDiff(line, host);
      case CommandKind::kConvert:
      case CommandKind::kCheck:
        break;
    }
    return RunBatch(line, host);
  } catch (const Failure& failure) {
    return RunFailed(failure, failed);
  }
}

}  // namespace

int RunCommandLine(int argc, char** argv, BatchHost& host) {
  int failed = 1;  // diff's trouble is 2, as cmp's is
  try {
    return RunParsed(argc, argv, host, failed);
  } catch (const std::exception&) {
    // No memory: for the arguments, a text, a thread's start.
    return OutOfMemory(failed);
  }
}

}  // namespace powconv
