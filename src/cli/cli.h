// The batch command line: `powconv convert ...`, `powconv check ...`, --help and --version.
#pragma once

namespace powconv {

// Runs the command line given by `argc` and `argv` (at least one argument after the program
// name) and returns the exit status: 0 when every file went well, 1 when any file failed, 2 for
// a usage error.
int RunCommandLine(int argc, char** argv);

}  // namespace powconv
