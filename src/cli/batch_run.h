// Convert or check many files: the work on the files runs on several threads, batch by batch;
// each batch of temporary files is made durable with one flush, renamed over its targets, and
// its folders flushed once. A kill at any moment leaves every file the old one or the whole new
// one.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "errors/file_service.h"
#include "platform/file_system.h"

namespace powconv {

struct BatchSettings {
  // Never more than the machine's cores; 1 for a file system that is not safe for threads.
  unsigned most_threads = 8;
};

// Runs a convert or check command line on its files, writing the lines about each file and the
// summary, and returns the exit status: 0 when no file failed, 1 otherwise. A failing file never
// stops the others. Raises 7 when the memory for the records cannot be had.
int RunFiles(const CommandLine& line, FileSystem& files, const BatchSettings& settings = {});

}  // namespace powconv
