// The work the command line does on one FILE up to the point where only the commit is left:
// opening and reading it, checking or converting it, and writing the whole new file as a
// Replacement of its target.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "datafiles/old_data_file.h"
#include "datafiles/record_store.h"
#include "platform/file_system.h"
#include "platform/name_walk.h"
#include "platform/replacement.h"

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
  std::optional<ReportLine> notice;  // about the target's folder, before the report
  std::optional<ReportLine> report;
  std::unique_ptr<Replacement> replacement;  // the whole new file, waiting for its commit
  std::string output_name;                   // the output as the user named it, for messages
  std::string standard_output;               // the new structure, when it goes to standard output
  // Failed for want of memory, with no room even for its line: `out_of_memory_name` names the
  // file, and the line is written without building a text.
  bool out_of_memory = false;
  std::string out_of_memory_name;
};

// Marks `job` failed for want of memory, its new file discarded; allocates nothing.
void FailForWantOfMemory(FileJob& job, std::string&& name) noexcept;

// Writes the line of a job that failed for want of memory to standard error; allocates nothing.
void PrintOutOfMemoryLine(const FileJob& job) noexcept;

// What the jobs of one run share.
struct JobContext {
  SharedFolders folders;  // the target folders, one descriptor each
};

// Opens FILE for reading: walked once over open folders (links by the link rule), the last
// component not followed, so that the handle, the folder and the leaf are the file read. Raises
// the host's code (53 for a missing file, 75 for a folder or a refused link).
OpenedInput OpenInput(FileSystem& files, const std::string& file);

// Does `kind`'s work on `file` with `options`, using `store` for the records. Never throws:
// a want of memory fails the file too;
// every failure is a failed job with its line, and leaves no temporary file behind. The first
// job to write into a folder removes the temporary files an interrupted run left there.
FileJob RunFileJob(CommandKind kind, const ConvertOptions& options, const std::string& file,
                   FileSystem& files, RecordStore& store, JobContext& context);

// The line for a failure of the file named `name`: FailureLine's, but a refused link and a file
// changed meanwhile have their own words.
std::string JobFailureLine(std::string_view name, const Failure& failure,
                           const std::optional<ReadPosition>& where = std::nullopt);

}  // namespace powconv
