// The interactive conversion dialogue that `powconv` without arguments starts.
#pragma once

#include <ostream>

namespace powconv {

class Console;
class Environment;
class FileSystem;

// What RunConversionDialogue returns when a terminating signal stopped the run; the process
// then ends by that signal (StopSignal()).
inline constexpr int kStoppedBySignal = -1;

// Runs the whole dialogue on `console`, with files and the directory listing on `files` and
// the drive mapping of `environment`, and returns the exit status: 0 at the normal end and after
// the untrapped-failure report, 1 when the keyboard input ended before the run did (then every
// channel is closed, the cursor restored and "powconv: the keyboard input ended" written to
// `diagnostics`). When a terminating signal stops it, whatever was being written is discarded,
// the cursor restored, "powconv: stopped by SIGTERM" (the signal's name) written to
// `diagnostics`, and kStoppedBySignal returned. Starts from a fresh failure state.
int RunConversionDialogue(Console& console, FileSystem& files, const Environment& environment,
                          std::ostream& diagnostics);

// The dialogue on this process's terminal (the tty, or standard input and output when they are
// not both terminals) and the host's file system. A terminating signal ends the process by that
// signal once the terminal is given back.
int RunDialogue();

}  // namespace powconv
