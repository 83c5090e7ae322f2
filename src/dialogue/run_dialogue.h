// The interactive conversion dialogue that `powconv` without arguments starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

#include "errors/scoped_allocator.h"
#include "errors/stop_flag.h"
#include "screen/terminal.h"

namespace powconv {

class Console;
class Environment;
class FileSystem;

// Which of the lines about the run's failures go to the diagnostics: all, or, where they would
// land on the dialogue's own screen, only the hints about a drive that maps to no folder.
enum class FailureLines : std::uint8_t { kAll, kDriveHintsOnly };

// Runs the whole dialogue on `console`, with files and the directory listing on `files` and
// the drive mapping of `environment`, and returns the exit status: 0 at the normal end, 1 when
// a failure ended the run (the untrapped-failure report), when the keyboard input ended before
// the run did ("powconv: the keyboard input ended" to `diagnostics`), or when the memory the run
// needs is not there before its first step ("Program too big to fit in memory" on the screen,
// nothing else done). When a terminating signal stops it, whatever was being written is
// discarded and "powconv: stopped by SIGTERM" (the signal's name) written to `diagnostics`, and
// kStoppedBySignal returned. Every way out closes the channels and gives the screen back first;
// then `diagnostics` gets one line per failure of the run with its code's meaning and its step:
// "powconv: error 62 (input past the end) at step 1085, reported and survived", "powconv: the
// run ended on error 55 (channel already open) at step 1080" (with kDriveHintsOnly only a
// drive's hint: "powconv: drive B: is not mapped; set POWCONV_DRIVE_B to a folder"). When the
// screen's transcript cannot be written (ScreenWriteFailed), the run ends as by a stop, with
// "powconv: write error: Broken pipe" (the host's words) and status 1. Starts from a fresh
// failure state.
int RunConversionDialogue(Console& console, FileSystem& files, const Environment& environment,
                          std::ostream& diagnostics, FailureLines lines = FailureLines::kAll);

// Takes `bytes` of memory for the run, or gives null; tests replace it to make the start-up
// check fail.
using StartUpAllocator = void* (*)(std::size_t bytes);

// The seam the start-up check takes its memory through.
AllocatorSeam<StartUpAllocator>& StartUpAllocation();

// Installs an allocator for the start-up check while it lives.
using ScopedStartUpAllocator = ScopedAllocator<StartUpAllocator, StartUpAllocation>;

// What the dialogue takes from the host it runs on, chosen by the program's set-up.
struct DialogueHost {
  // This process's terminal (the tty when standard input and output are both terminals;
  // otherwise keys from standard input and the screen's transcript on standard output); throws
  // TerminalIsDumb, TerminalTooSmall.
  std::function<std::unique_ptr<Terminal>()> open_terminal;
  FileSystem& files;
  const Environment& environment;
  // Standard error is the dialogue's own screen.
  bool error_is_the_screen = false;
};

// The dialogue on `host`'s terminal and file system. A tty smaller than 40 x 10, or one whose
// TERM is "dumb", is refused with a line on standard error and status 1, the terminal
// untouched. When standard error is the dialogue's screen, of the failure lines only the drive
// hints are written. A terminating signal gives kStoppedBySignal once the terminal is given
// back; the caller then ends the process by StopSignal().
int RunDialogue(const DialogueHost& host);

}  // namespace powconv
