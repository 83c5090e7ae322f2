#include "cli/file_job.h"

#include <new>

#include "cli/input_warnings.h"
#include "cli/messages.h"
#include "datafiles/new_data_file.h"
#include "datafiles/old_data_file.h"
#include "errors/file_service.h"
#include "platform/standard_streams.h"
#include "platform/temp_file_cleanup.h"
#include "textio/byte_source.h"

namespace powconv {

namespace {

// The new file's permissions before the replaced file's mode is applied: private, so that no
// one else can read it meanwhile. A file with no predecessor gets the usual ones.
constexpr std::uint32_t kReplacingPermissions = 0600;
constexpr std::uint32_t kFreshPermissions = 0666;

// Where the batch reads `file` from; standard input for "-".
FileHandle OpenInput(FileSystem& files, const std::string& file) {
  if (file == kStandardStream) return StandardInput();
  return CallFileService([&](HostStatus& status) { return files.OpenForReading(file, status); });
}

// Ten header fields that run past the first block are no header another tool left.
bool IsInNewStructure(const FileByteSource& input, const RecordStore& store) {
  MemoryByteSource first_block(input.FirstBlock());
  return StartsWithNewStructureHeader(first_block, store) &&
         (input.EndsInFirstBlock() || !first_block.Available().empty());
}

// Where the new structure of `file` goes, as the user named it.
std::string OutputName(const ConvertOptions& options, const std::string& file) {
  if (options.output_file) return *options.output_file;
  if (file == kStandardStream) return kStandardStream;
  if (options.output_directory) {
    return *options.output_directory + "/" + std::string(LeafOf(file));
  }
  return file;
}

class JobRunner {
 public:
  JobRunner(CommandKind kind, const ConvertOptions& options, const std::string& file,
            FileSystem& files, RecordStore& store)
      : kind_(kind), options_(options), file_(file), files_(files), store_(store) {}

  FileJob Run() {
    ResetFailures();
    try {
      RunSteps();
    } catch (const Failure& failure) {
      Fail(FailureLine(failing_name_, failure, where_));
    } catch (const std::bad_alloc&) {
      Fail(FailureLine(failing_name_, Failure(kCodeOutOfMemory, 0)));
    }
    if (warnings_) job_.warnings = warnings_->Lines(file_);
    return std::move(job_);
  }

 private:
  void RunSteps() {
    auto input = std::make_unique<InputFile>(files_, file_);
    const bool converting = kind_ == CommandKind::kConvert;
    if (!(converting && options_.force) && IsInNewStructure(input->source(), store_)) {
      job_.outcome = FileOutcome::kAlreadyNew;
      if (converting && OutputName(options_, file_) == kStandardStream) {
        job_.unchanged_copy = std::move(input);
      }
      return;
    }
    if (!converting || options_.verbose || options_.strict) {
      warnings_ = std::make_unique<InputWarnings>();
    }
    ReadOldStructure(input->source());
    input.reset();
    if (options_.strict && warnings_->Count() > 0) {
      Fail(StrictFailureLine(file_, warnings_->Count()));
      return;
    }
    if (!converting) return;
    job_.output_name = OutputName(options_, file_);
    failing_name_ = job_.output_name;
    const std::string text = NewStructureText(store_);
    if (job_.output_name == kStandardStream) {
      job_.standard_output = text;
    } else {
      WriteTempFile(text);
    }
  }

  void ReadOldStructure(ByteSource& source) {
    ReadPosition where;
    try {
      if (warnings_) {
        ReadRecords(store_, warnings_->Watch(source), &where, warnings_.get());
      } else {
        ReadRecords(store_, source, &where);
      }
    } catch (const Failure&) {
      where_ = where;
      throw;
    }
  }

  void WriteTempFile(const std::string& text) {
    const std::string target = CallFileService(
        [&](HostStatus& status) { return files_.ResolveTarget(job_.output_name, status); });
    const FileInfo target_info =
        CallFileService([&](HostStatus& status) { return files_.Inspect(target, status); });
    const bool replacing = target_info.kind != FileKind::kMissing;
    if (replacing && target_info.kind != FileKind::kRegular) {
      RaiseError(kCodeAccessDenied, "not a regular file, so it is not replaced");
    }
    std::optional<std::int64_t> kept_time;
    if (options_.keep_date && file_ != kStandardStream) {
      kept_time = CallFileService([&](HostStatus& status) {
                    return files_.Inspect(file_, status);
                  }).modified_ns;
    }
    FileHandle handle = CreateListedTempFile(target, replacing);
    try {
      WriteInOneCall(files_, handle, text);
      if (replacing) {
        CallFileService(
            [&](HostStatus& status) { files_.ApplyOwnerAndMode(handle, target_info, status); });
      }
      if (kept_time) {
        CallFileService(
            [&](HostStatus& status) { files_.SetModificationTime(handle, *kept_time, status); });
      }
      const FileHandle closing = std::exchange(handle, FileHandle::kNoFile);
      CallFileService([&](HostStatus& status) { files_.Close(closing, status); });
    } catch (...) {
      if (handle != FileHandle::kNoFile) {
        HostStatus ignored;
        files_.Close(handle, ignored);
      }
      DiscardTempFile(job_, files_);
      throw;
    }
    job_.target_path = target;
  }

  FileHandle CreateListedTempFile(const std::string& target, bool replacing) {
    TempFileListLock list;
    std::string temp_path;
    const FileHandle handle = CallFileService([&](HostStatus& status) {
      return files_.CreateTempFile(FolderOf(target), LeafOf(target),
                                   replacing ? kReplacingPermissions : kFreshPermissions, temp_path,
                                   status);
    });
    list.Add(temp_path);
    job_.temp_path = std::move(temp_path);
    return handle;
  }

  void Fail(std::string line) {
    job_.outcome = FileOutcome::kFailed;
    job_.report = std::move(line);
    job_.standard_output.clear();
  }

  const CommandKind kind_;
  const ConvertOptions& options_;
  const std::string& file_;
  FileSystem& files_;
  RecordStore& store_;
  FileJob job_;
  std::string failing_name_ = file_;
  std::optional<ReadPosition> where_;
  std::unique_ptr<InputWarnings> warnings_;  // when the FILE's text is judged
};

}  // namespace

InputFile::InputFile(FileSystem& files, const std::string& file)
    : handle_{files, OpenInput(files, file), file != kStandardStream},
      source_(files, handle_.handle) {}

InputFile::Handle::~Handle() {
  if (!owned) return;
  HostStatus ignored;  // nothing was written, so a failing close loses nothing
  files.Close(handle, ignored);
}

FileJob RunFileJob(CommandKind kind, const ConvertOptions& options, const std::string& file,
                   FileSystem& files, RecordStore& store) {
  return JobRunner(kind, options, file, files, store).Run();
}

void WriteInOneCall(FileSystem& files, FileHandle file, std::string_view bytes) {
  HostStatus status;
  const std::size_t written = files.Write(file, bytes, status);
  RaiseIfHostFailed(status);
  if (written < bytes.size()) RaiseError(kCodeDiskFull, status.message);
}

void DiscardTempFile(FileJob& job, FileSystem& files) {
  if (!job.temp_path.empty()) TempFileListLock().Discard(files, job.temp_path);
}

}  // namespace powconv
