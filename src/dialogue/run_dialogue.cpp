#include "dialogue/run_dialogue.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogue/conversion_dialogue.h"
#include "errors/memory_shortfall.h"
#include "errors/stop_flag.h"
#include "files/host_names.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/quoted_text.h"

namespace powconv {

namespace {

constexpr std::string_view kTooBigToFit = "Program too big to fit in memory";

// What a run needs while it lasts beyond the program as loaded: its tables, the screen and its
// frames, the channel buffers, the typed texts and the host calls on the way, with room to
// spare.
constexpr std::size_t kRunMemory = std::size_t{1} << 20;
// What opening the terminal and the screen needs, before the run's own check can be made: a
// failure there could not even be thrown.
constexpr std::size_t kScreenMemory = std::size_t{64} << 10;

void* AllocateRunMemory(std::size_t bytes) { return std::malloc(bytes); }

AllocatorSeam<StartUpAllocator> start_up_allocation{AllocateRunMemory};

// Takes `bytes` from the host and gives them back at once: the check that they are there. Kept
// for the run, they would starve the host's own allocations (a directory search's buffer).
bool MemoryAvailable(std::size_t bytes) {
  void* const block = start_up_allocation.current()(bytes);
  std::free(block);
  return block != nullptr;
}

void WriteTooBigToFit() {
  std::fwrite(kTooBigToFit.data(), 1, kTooBigToFit.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Closes what the run left open and gives the screen back as it stands.
void EndRun(ChannelTable& channels, Console& console) {
  channels.CloseAll();
  console.RestoreCursor();
}

// Runs the dialogue to whichever end it comes and returns the exit status.
int RunToItsEnd(ConversionDialogue& dialogue, ChannelTable& channels, Console& console,
                std::ostream& diagnostics) {
  try {
    // Noting a failure may find no memory left even after the run's own was given back.
    return OnShortfall(
        [&] {
          const int status = dialogue.Run();
          EndRun(channels, console);
          return status;
        },
        [&] {
          EndRun(channels, console);
          return 1;
        });
  } catch (const KeyboardClosed&) {
    EndRun(channels, console);
    diagnostics << "powconv: the keyboard input ended\n";
    return 1;
  } catch (const RunStopped& stopped) {
    // What was being written is discarded with the channel table, never committed.
    console.RestoreCursor();
    if (console.NeedsFreshLine()) diagnostics << '\n';
    diagnostics << "powconv: stopped by " << SignalName(stopped.signal_number()) << '\n';
    return kStoppedBySignal;
  } catch (const ScreenWriteFailed& failed) {
    // Nobody sees the questions any more: ended as by a stop, nothing committed.
    console.RestoreCursor();
    if (console.NeedsFreshLine()) diagnostics << '\n';
    diagnostics << "powconv: write error: " << failed.message() << '\n';
    return 1;
  }
}

// The way out of a 76 whose cause is a drive that maps to no folder: "drive B: is not mapped;
// set POWCONV_DRIVE_B to a folder" (the folder it maps to quoted); empty for any other failure.
std::string DriveHint(const RunFailure& failure) {
  if (failure.code != kCodePathNotFound) return {};
  const std::optional<UnmappedDrive> unmapped = UnmappedDriveOf(failure.host_message);
  if (!unmapped) return {};
  const std::string words =
      unmapped->mapped_to
          ? MappedToNoFolderMessage(unmapped->drive, QuotedText(*unmapped->mapped_to, true))
          : failure.host_message;
  return words + "; set POWCONV_DRIVE_" + unmapped->drive + " to a folder";
}

// "powconv: error 62 (input past the end) at step 1085, reported and survived", or "powconv:
// the run ended on error 55 (...) at step 1080"; an unmapped drive adds how to map it.
std::string FailureLine(const RunFailure& failure) {
  std::string error = "error " + std::to_string(failure.code);
  if (const std::string_view meaning = CodeMeaning(failure.code); !meaning.empty()) {
    error += " (" + std::string(meaning) + ")";
  }
  error += " at step " + std::to_string(failure.step);
  std::string line = "powconv: ";
  line += failure.ended_run ? "the run ended on " + error : error + ", reported and survived";
  if (const std::string hint = DriveHint(failure); !hint.empty()) line += ": " + hint;
  return line + '\n';
}

void WriteFailureLines(const std::vector<RunFailure>& failures, FailureLines lines,
                       std::ostream& diagnostics) {
  // The screen has shown the failures; short of memory, standard error goes without the lines.
  OnShortfall(
      [&] {
        for (const RunFailure& failure : failures) {
          if (lines == FailureLines::kAll) {
            diagnostics << FailureLine(failure);
          } else if (const std::string hint = DriveHint(failure); !hint.empty()) {
            diagnostics << "powconv: " << hint << '\n';
          }
        }
      },
      [] {});
  diagnostics << std::flush;
}

}  // namespace

AllocatorSeam<StartUpAllocator>& StartUpAllocation() { return start_up_allocation; }

int RunConversionDialogue(Console& console, FileSystem& files, const Environment& environment,
                          std::ostream& diagnostics, FailureLines lines) {
  ResetFailures();
  const ScopedConsole installed_console(console);
  std::optional<ChannelTable> channels;
  std::optional<HostNames> names;
  std::optional<ConversionDialogue> dialogue;
  const auto make_run = [&] {
    channels.emplace(files, environment);
    names.emplace(files, environment);
    dialogue.emplace(console, files, *names, *channels);
    return true;
  };
  if (!MemoryAvailable(kRunMemory) || !OnShortfall(make_run, [] { return false; })) {
    console.WriteText(kTooBigToFit);
    console.RestoreCursor();
    return 1;
  }
  const int status = RunToItsEnd(*dialogue, *channels, console, diagnostics);
  WriteFailureLines(dialogue->failures(), lines, diagnostics);
  return status;
}

int RunDialogue(const DialogueHost& host) {
  if (!MemoryAvailable(kScreenMemory)) {
    WriteTooBigToFit();
    return 1;
  }
  try {
    return OnShortfall(
        [&] {
          const std::unique_ptr<Terminal> terminal = host.open_terminal();
          Console console(*terminal);
          // The screen has shown the failures; a copy on it would push the report's top rows off.
          const FailureLines lines =
              host.error_is_the_screen ? FailureLines::kDriveHintsOnly : FailureLines::kAll;
          return RunConversionDialogue(console, host.files, host.environment, std::cerr, lines);
        },
        [] {
          // The screen could not be set up: the message goes out as it is.
          WriteTooBigToFit();
          return 1;
        });
  } catch (const TerminalIsDumb&) {
    std::cerr << "powconv: the dialogue needs an ANSI terminal; TERM is dumb\n";
    return 1;
  } catch (const TerminalTooSmall&) {
    std::cerr << "powconv: the dialogue needs a terminal of at least 40 x 10 (80 x 25 shows it "
                 "whole)\n";
    return 1;
  }
}

}  // namespace powconv
