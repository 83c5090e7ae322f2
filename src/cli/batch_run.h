// Convert or check many files: the work on the files runs on several threads, batch by batch;
// each batch of new files is made durable with one flush per folder, committed over its
// targets one after another on one thread, a slice of them at a time, and its folders flushed
// after each slice; the files a flushed slice replaced are closed on the other threads, as the
// next slice is committed. A kill at any moment
// leaves every file the old one or the whole new one. The temporary names it can leave: where
// the file system has unnamed files, at most one, that of the commit under way (the new file's,
// or that of the old file or its copy on the way to its backup name); elsewhere also one for
// each new file of the batch not committed yet. The next run in that folder removes those that
// are surely its own (RemoveLeftoverTempFiles). A stop signal leaves none: the listed ones are
// removed before the process ends.
#pragma once

#include <cstddef>
#include <string>

#include "cli/command_line.h"
#include "cli/message_stream.h"
#include "errors/file_service.h"
#include "files/file_system.h"

namespace powconv {

// The exit status of a command line that cannot be run as it was given.
inline constexpr int kUsageStatus = 2;

struct BatchSettings {
  // Never more than the machine's cores; 1 for a file system that is not safe for threads.
  // Fewer threads cost less CPU a file but more wall time, for each busy core is slower beside
  // others: measured on 1,000 files (15 virtual cores), 4 threads for the files' work took
  // 5-10% less user CPU and 5-15% more wall than 8, one thread 15-30% less and 60% more.
  unsigned most_threads = 8;
  // The open files the run may use: the process's limit less the files open before it. Each
  // new file waiting for its commit holds one; so few that not even one job fits still runs the
  // files one at a time.
  std::size_t spare_open_files = 1024;
  // Standard error is a terminal, where the progress line may be shown.
  bool error_is_terminal = false;
  // Standard output is a pager, which the user may quit before the end: its closed pipe then
  // ends the run without a word, after the batch being put out.
  bool output_to_pager = false;
};

// The most files a run on `file_count` FILEs holds open at once with `spare_open_files`.
std::size_t MostOpenFiles(std::size_t file_count, std::size_t spare_open_files);

// Runs a convert, check or show command line on its files, writing the lines about each file and
// the summary (none for show) to `streams`, and returns the exit status: 0 when no file failed, 1
// otherwise. A failing file never stops the others; a thread that cannot be had only leaves fewer
// threads. -d's DIR is opened first: where it cannot be, its one line and kUsageStatus, nothing
// done. Raises 7 when the memory for the records of even one thread cannot be had. Where a
// StopSignalCatcher hears the signals (no signal thread could be had), a stop signal is looked for
// between files and before each commit: the progress line is cleared and RunStopped thrown, the
// uncommitted files discarded on the way.
int RunFiles(const CommandLine& line, FileSystem& files, MessageStreams streams,
             const BatchSettings& settings = {});

// Where ReportBatchStopped writes from now on; set before the stop signals are heard.
void ReportStopsTo(MessageStream& errors);

// What the stop-signal thread writes when a signal ends a batch: the progress line cleared and
// "powconv: stopped by SIGINT after 2277 of 11700 files; the others are unchanged", counting
// the files replaced. Runs with the temporary-file list held, so the count is final.
void ReportBatchStopped(int signal_number);

}  // namespace powconv
