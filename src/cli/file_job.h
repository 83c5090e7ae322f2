// The work the command line does on one FILE up to the point where only renaming is left:
// reading it, checking or converting it, and writing the whole new file to a temporary file
// beside its target.
#pragma once

#include <optional>
#include <string>

#include "cli/command_line.h"
#include "datafiles/record_store.h"
#include "platform/file_system.h"

namespace powconv {

enum class FileOutcome : std::uint8_t { kDone, kFailed, kAlreadyNew };

// A line to show about the file, on standard output or standard error.
struct ReportLine {
  bool on_standard_error = true;
  std::string text;
};

// What became of one FILE so far.
struct FileJob {
  FileOutcome outcome = FileOutcome::kDone;
  std::optional<ReportLine> report;
  std::string temp_path;        // the whole new file, waiting to be renamed over target_path
  std::string target_path;      // the real file it replaces, symbolic links followed
  std::string output_name;      // the output as the user named it, for messages
  std::string standard_output;  // the new structure, when it goes to standard output
};

// Does `kind`'s work on `file` with `options`, using `store` for the records. Never throws:
// every failure is a failed job with its line, and leaves no temporary file behind.
FileJob RunFileJob(CommandKind kind, const ConvertOptions& options, const std::string& file,
                   FileSystem& files, RecordStore& store);

// Writes `bytes` to `file` in one call: a short count raises 61 (disk full), a failure its code.
void WriteInOneCall(FileSystem& files, FileHandle file, std::string_view bytes);

// Removes a job's temporary file, e.g. when the batch cannot be made durable. Never throws.
void DiscardTempFile(FileJob& job, FileSystem& files);

}  // namespace powconv
