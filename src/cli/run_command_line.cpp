#include "cli/run_command_line.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/checked_output.h"
#include "cli/command_line.h"
#include "cli/file_job.h"
#include "cli/messages.h"
#include "cli/value_diff.h"
#include "errors/stop_flag.h"

namespace powconv {

namespace {

int Usage(MessageStream& errors, const std::string& reason) {
  WriteLine(errors, "powconv: " + reason + "\nTry 'powconv --help'.");
  return kUsageStatus;
}

// --help and --version: the text on standard output, which must take it.
int Answer(MessageStreams streams, const std::string& text) {
  CheckedOutput output(streams.output);
  if (output.Write(text)) return 0;
  WriteLine(streams.errors, WriteErrorLine(output.FailureWords()));
  return 1;
}

// The line of a failure that ends the run before any file: its code's meaning and number.
int RunFailed(MessageStream& errors, const Failure& failure, int status) {
  WriteLine(errors, "powconv: " + std::string(CodeMeaning(failure.code())) + " (error " +
                        std::to_string(failure.code()) + ")");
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
  ReportStopsTo(host.Streams().errors);
  host.HearStopSignals(ReportBatchStopped);
  try {
    return RunFiles(line, host.Files(), host.Streams(), settings);
  } catch (const RunStopped& stopped) {
    ReportBatchStopped(stopped.signal_number());
    return kStoppedBySignal;
  }
}

// Show and diff only read: no temporary file can be left, so a signal may end them as it comes.
int ShowOrDiff(const CommandLine& line, BatchHost& host) {
  if (line.kind == CommandKind::kDiff) return RunDiff(line, host.Files(), host.Streams());
  BatchSettings settings = SettingsFor(line, host);
  std::unique_ptr<RunningPager> pager;
  if (!line.options.show.no_pager && host.OutputIsTerminal()) {
    pager = host.StartPager();
    settings.output_to_pager = pager != nullptr;
  }
  return RunFiles(line, host.Files(), host.Streams(), settings);
}

int RunParsed(int argc, char** argv, BatchHost& host, int& failed) {
  CommandLine line;
  try {
    line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                            host.EnvironmentVariables(), host.Files().Separators());
  } catch (const UsageError& error) {
    return Usage(host.Streams().errors, error.what());
  }
  if (line.kind == CommandKind::kDiff) failed = kDiffTroubleStatus;
  try {
    switch (line.kind) {
      case CommandKind::kHelp:
        return Answer(host.Streams(), UsageText());
      case CommandKind::kVersion:
        return Answer(host.Streams(), VersionText());
      case CommandKind::kShow:
      case CommandKind::kDiff:
        return ShowOrDiff(line, host);
      case CommandKind::kConvert:
      case CommandKind::kCheck:
        break;
    }
    return RunBatch(line, host);
  } catch (const Failure& failure) {
    return RunFailed(host.Streams().errors, failure, failed);
  }
}

}  // namespace

int RunCommandLine(int argc, char** argv, BatchHost& host) {
  int failed = 1;  // diff's trouble is 2, as cmp's is
  try {
    return RunParsed(argc, argv, host, failed);
  } catch (const std::exception&) {
    // No memory: for the arguments, a text, a thread's start.
    WriteOutOfMemoryLine(host.Streams().errors, {});
    return failed;
  }
}

}  // namespace powconv
