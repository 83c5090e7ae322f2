// Convert or check many files: the work on the files runs on several threads, batch by batch;
// each batch of temporary files is made durable with one flush, renamed over its targets, and
// its folders flushed once. A kill at any moment leaves every file the old one or the whole new
// one.
#pragma once

#include "cli/command_line.h"
#include "platform/file_system.h"

namespace powconv {

// Runs a convert or check command line on its files, writing the lines about each file and the
// summary, and returns the exit status: 0 when no file failed, 1 otherwise. A failing file never
// stops the others. Raises 7 when the memory for the records cannot be had.
int RunFiles(const CommandLine& line, FileSystem& files);

}  // namespace powconv
