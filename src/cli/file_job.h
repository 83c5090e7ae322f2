// The work the command line does on one FILE up to the point where only the commit is left:
// opening and reading it, checking or converting it, and writing the whole new file as a
// Replacement of its target.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/message_stream.h"
#include "cli/messages.h"
#include "cli/show_text.h"
#include "datafiles/old_data_file.h"
#include "datafiles/record_store.h"
#include "files/file_system.h"
#include "files/name_walk.h"
#include "files/replacement.h"
#include "textio/byte_source.h"

namespace powconv {

// kRefused: check found warnings, so convert would not convert the file. kRewritten: in the new
// structure, not exact: rewritten in its exact form (by check, told). kSameFile: the entry of an
// earlier FILE, skipped.
enum class FileOutcome : std::uint8_t {
  kDone,
  kFailed,
  kAlreadyNew,
  kRefused,
  kRewritten,
  kSameFile,
};

// The host words of a failure 75 for a FILE to be replaced in place that is no regular file.
inline constexpr std::string_view kNotRegular = "not a regular file, so it is not replaced";

// An input FILE open for reading in blocks: a file walked once and opened (OpenInput), or
// standard input for "-". The file is closed with it (standard input stays open).
class InputFile {
 public:
  // Opens `file` (as OpenInput does) and reads its first block; raises the code of a refusal.
  InputFile(FileSystem& files, const std::string& file, bool regular_only = false);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  FileByteSource& source() { return source_; }
  // What the file is: its times for --keep-date. Empty for standard input.
  const FileInfo& identity() const { return opened_.identity; }

  // Where the file was found; empty for standard input.
  const WalkedName& where() const { return opened_.where; }

  // Where the file was found, what it was and its handle: what a replacement in place needs.
  // Empty for standard input.
  OpenedInput TakeOpened();

 private:
  OpenedInput opened_;
  FileByteSource source_;
};

// What became of one FILE so far.
struct FileJob {
  FileOutcome outcome = FileOutcome::kDone;
  FileStructure structure = FileStructure::kOld;  // as the file was read
  std::optional<std::string> notice;              // about the target's folder, shown first
  std::vector<std::string> warnings;     // the lines about its text, shown before a failure line
  int warning_count = 0;                 // the warnings, those not shown as lines included
  std::optional<FirstWarning> refusal;   // for kRefused: why
  std::vector<std::string> differences;  // for kRewritten: how the bytes were not exact
  // The entry a conversion in place replaces, for the rule that one entry is converted once.
  std::optional<EntryIdentity> entry;
  std::string same_as;                       // for kSameFile: the earlier FILE
  std::optional<std::string> failure_line;   // the line about its failure, for standard error
  std::unique_ptr<Replacement> replacement;  // the whole new file, waiting for its commit
  // The file a replacement in place replaces, held open past the commit: the rename then frees
  // none of its blocks while it holds the folder, and the batch closes these on its threads.
  UniqueFile replaced_file;
  std::string output_name;      // the output as the user named it, for messages
  std::string standard_output;  // the new structure, when it goes to standard output
  // A FILE already in the new structure whose bytes go to standard output as they are.
  std::unique_ptr<InputFile> unchanged_copy;
  // Failed for want of memory, with no room even for its line: `out_of_memory_name` names the
  // file, and the line is written without building a text.
  bool out_of_memory = false;
  std::string out_of_memory_name;
};

// Marks `job` failed for want of memory, its new file discarded; allocates nothing.
void FailForWantOfMemory(FileJob& job, std::string&& name) noexcept;

// Writes "powconv: NAME: out of memory (error 7)" to `errors`, or "powconv: out of memory
// (error 7)" for an empty `name`, without asking for memory.
void WriteOutOfMemoryLine(MessageStream& errors, std::string_view name) noexcept;

// Writes the line of a job that failed for want of memory to `errors`, naming `file` where the
// job could not even keep a name; allocates nothing for a name that needs no quoting, and
// leaves out a name that does when there is no memory to quote it.
void PrintOutOfMemoryLine(MessageStream& errors, const FileJob& job,
                          const std::string& file) noexcept;

// What the jobs of one run share.
struct JobContext {
  SharedFolders folders;         // the target folders, one descriptor each
  SharedFolder output_folder;    // -d DIR, opened once
  OwnStatusChanges own_changes;  // the status changes the run's own commits caused
  bool several_files = false;    // more than one FILE given, which show's CSV rows name
};

// Opens -d's DIR once for every job: walked like any name (links by the link rule), the folder
// itself then opened without following a link. Raises 76 with kNoSuchFolder or kNotAFolder, 75
// with kLinkRefusal, or the host's code.
SharedFolder OpenOutputFolder(FileSystem& files, const std::string& directory);

// Opens FILE for reading: walked once over open folders (links by the link rule), the last
// component not followed, so that the handle, the folder and the leaf are the file read. Raises
// the host's code (53 for a missing file, 75 for a folder or a refused link). With
// `regular_only`, anything but a regular file is 75 with kNotRegular before it is opened.
OpenedInput OpenInput(FileSystem& files, const std::string& file, bool regular_only = false);

// Does `kind`'s work on `file` with `options`, using `store` for the records. Never throws: every
// failure, a want of memory too, is a failed job with its line, and leaves no temporary file
// behind. The lines about a sound FILE, or one already in the new structure, are the reporter's
// to choose. The warnings about its text are gathered as it is read; unless --lenient (or -f on
// a FILE in the new structure) asks for it, a FILE with warnings is not converted: convert fails
// it, nothing written, and check refuses it. A FILE whose first fields are the new structure's
// header is read whole as the new structure: exact, it is left as it is in place, and copied
// unchanged to -o's NEW or into DIR; not exact, it is rewritten in its exact form like a
// conversion; damaged, it fails, nothing written. A NEW or DIR/name that is FILE's own entry
// converts FILE in place. The first job to write into a folder removes the temporary files an
// interrupted run left there. Show and diff read a FILE of either structure and leave its values
// in `store`, a FILE with warnings too; show's text of them goes into the job's standard output.
FileJob RunFileJob(CommandKind kind, const ConvertOptions& options, const std::string& file,
                   FileSystem& files, RecordStore& store, JobContext& context);

}  // namespace powconv
