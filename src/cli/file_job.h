// The work the command line does on one FILE up to the point where only renaming is left:
// reading it, checking or converting it, and writing the whole new file to a temporary file
// beside its target.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "datafiles/record_store.h"
#include "platform/file_system.h"
#include "textio/byte_source.h"

namespace powconv {

enum class FileOutcome : std::uint8_t { kDone, kFailed, kAlreadyNew };

// An input FILE open for reading in blocks: a file, or standard input for "-". The handle is
// closed with it (standard input stays open).
class InputFile {
 public:
  // Opens `file` and reads its first block; raises the code of a refusal.
  InputFile(FileSystem& files, const std::string& file);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  FileByteSource& source() { return source_; }

 private:
  struct Handle {
    FileSystem& files;
    FileHandle handle;
    bool owned;  // false for standard input
    ~Handle();
  };

  Handle handle_;
  FileByteSource source_;
};

// What became of one FILE so far.
struct FileJob {
  FileOutcome outcome = FileOutcome::kDone;
  std::optional<std::string> report;  // the line about its failure, for standard error
  std::vector<std::string> warnings;  // the lines about its text, shown before the report
  std::string temp_path;              // the whole new file, waiting to be renamed over target_path
  std::string target_path;            // the real file it replaces, symbolic links followed
  std::string output_name;            // the output as the user named it, for messages
  std::string standard_output;        // the new structure, when it goes to standard output
  // A FILE already in the new structure whose bytes go to standard output as they are.
  std::unique_ptr<InputFile> unchanged_copy;
};

// Does `kind`'s work on `file` with `options`, using `store` for the records. Never throws:
// every failure is a failed job with its line, and leaves no temporary file behind. The lines
// about a sound FILE, or one already in the new structure, are the reporter's to choose. Its
// warnings are gathered for check, and for convert with --verbose or --strict; under --strict a
// FILE with warnings fails and nothing is written.
FileJob RunFileJob(CommandKind kind, const ConvertOptions& options, const std::string& file,
                   FileSystem& files, RecordStore& store);

// Writes `bytes` to `file` in one call: a short count raises 61 (disk full), a failure its code.
void WriteInOneCall(FileSystem& files, FileHandle file, std::string_view bytes);

// Removes a job's temporary file, e.g. when the batch cannot be made durable. Never throws.
void DiscardTempFile(FileJob& job, FileSystem& files);

}  // namespace powconv
