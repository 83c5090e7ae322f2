#include "cli/cli.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/checked_output.h"
#include "cli/command_line.h"
#include "cli/messages.h"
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
int OutOfMemory() noexcept {
  const std::string_view meaning = CodeMeaning(kCodeOutOfMemory);
  std::fprintf(stderr, "powconv: %.*s (error %d)\n", static_cast<int>(meaning.size()),
               meaning.data(), kCodeOutOfMemory);
  return 1;
}

int RunBatch(const CommandLine& line, BatchHost& host) {
  BatchSettings settings;
  settings.spare_open_files = host.SpareOpenFiles();
  settings.error_is_terminal = host.ErrorIsTerminal();
  host.ReserveOpenFiles(MostOpenFiles(line.files.size(), settings.spare_open_files));
  host.HearStopSignals(ReportBatchStopped);
  try {
    return RunFiles(line, host.Files(), settings);
  } catch (const RunStopped& stopped) {
    ReportBatchStopped(stopped.signal_number());
    return kStoppedBySignal;
  }
}

int RunParsed(int argc, char** argv, BatchHost& host) {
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
    return RunBatch(line, host);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "powconv: %s (error %d)\n",
                 std::string(CodeMeaning(failure.code())).c_str(), failure.code());
    return 1;
  }
}

}  // namespace

int RunCommandLine(int argc, char** argv, BatchHost& host) {
  try {
    return RunParsed(argc, argv, host);
  } catch (const std::exception&) {
    // No memory: for the arguments, a text, a thread's start.
    return OutOfMemory();
  }
}

}  // namespace powconv
