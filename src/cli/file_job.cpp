#include "cli/file_job.h"

#include <cstdio>
#include <new>

#include "cli/messages.h"
#include "datafiles/new_data_file.h"
#include "datafiles/old_data_file.h"
#include "errors/file_service.h"
#include "platform/standard_streams.h"
#include "textio/byte_source.h"
#include "textio/quoted_text.h"

namespace powconv {

namespace {

// Everything `file` gives, up to its end.
std::string ReadAll(FileSystem& files, FileHandle file) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t count = CallFileService(
        [&](HostStatus& status) { return files.Read(file, buffer, sizeof buffer, status); });
    if (count == 0) return bytes;
    bytes.append(buffer, count);
  }
}

std::string LeftoverLine(std::string_view folder, std::size_t count) {
  return "powconv: " + QuotedText(folder) + ": removed " + std::to_string(count) +
         (count == 1 ? " temporary file" : " temporary files") + " left by an interrupted run";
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
            FileSystem& files, RecordStore& store, JobContext& context)
      : kind_(kind),
        options_(options),
        file_(file),
        files_(files),
        store_(store),
        context_(context) {}

  FileJob Run() {
    ResetFailures();
    try {
      try {
        RunSteps();
      } catch (const Failure& failure) {
        Fail(JobFailureLine(failing_name_, failure, where_));
      }
    } catch (const std::bad_alloc&) {
      FailForWantOfMemory(job_, std::move(failing_name_));
    }
    return std::move(job_);
  }

 private:
  void RunSteps() {
    OpenedInput input;
    if (file_ != kStandardStream) input = OpenInput(files_, file_);
    const std::string bytes =
        ReadAll(files_, file_ == kStandardStream ? StandardInput() : input.file.handle());
    input.file.Close();
    const bool force = kind_ == CommandKind::kConvert && options_.force;
    if (HasNewStructureHeader(bytes) && !force) {
      job_.outcome = FileOutcome::kAlreadyNew;
      if (kind_ == CommandKind::kCheck) {
        job_.report = ReportLine{false, CheckedLine(file_, true)};
      } else if (!options_.quiet) {
        job_.report = ReportLine{true, LeftAsItIsLine(file_)};
      }
      return;
    }
    ReadOldStructure(bytes);
    if (kind_ == CommandKind::kCheck) {
      job_.report = ReportLine{false, CheckedLine(file_, false)};
      return;
    }
    job_.output_name = OutputName(options_, file_);
    failing_name_ = job_.output_name;
    const std::string text = NewStructureText(store_);
    if (job_.output_name == kStandardStream) {
      job_.standard_output = text;
    } else {
      WriteNewFile(text, std::move(input));
    }
  }

  void ReadOldStructure(const std::string& bytes) {
    MemoryByteSource source(bytes);
    ReadPosition where;
    try {
      ReadRecords(store_, source, &where);
    } catch (const Failure&) {
      where_ = where;
      throw;
    }
  }

  void WriteNewFile(const std::string& text, OpenedInput input) {
    const bool in_place = !options_.output_file && !options_.output_directory;
    std::optional<ExpectedFile> expected;
    WalkedName target;
    if (in_place) {
      if (input.identity.kind != FileKind::kRegular) {
        RaiseError(kCodeAccessDenied, "not a regular file, so it is not replaced");
      }
      target = std::move(input.where);
      expected = ExpectedFile{input.identity, true};
    } else {
      target = CallFileService(
          [&](HostStatus& status) { return WalkHostPath(files_, job_.output_name, status); });
    }
    ShareFolder(target);
    std::optional<std::int64_t> kept_time;
    if (options_.keep_date && file_ != kStandardStream) kept_time = input.identity.modified_ns;
    auto replacement = std::make_unique<Replacement>(files_, std::move(target), expected);
    WriteInOneCall(files_, replacement->handle(), text);
    replacement->Finish({.modified_ns = kept_time, .sync = false});
    job_.replacement = std::move(replacement);
  }

  // One descriptor per folder for the whole run; the first job there clears the debris.
  void ShareFolder(WalkedName& target) {
    bool first = false;
    target.folder = CallFileService([&](HostStatus& status) {
      return context_.folders.Share(files_, target.folder, first, status);
    });
    if (!first) return;
    const std::size_t removed = RemoveLeftoverTempFiles(files_, target.folder->handle());
    if (removed > 0) {
      job_.notice = ReportLine{true, LeftoverLine(FolderOf(job_.output_name), removed)};
    }
  }

  void Fail(std::string line) {
    job_.outcome = FileOutcome::kFailed;
    job_.report = ReportLine{true, std::move(line)};
    job_.standard_output.clear();
  }

  const CommandKind kind_;
  const ConvertOptions& options_;
  const std::string& file_;
  FileSystem& files_;
  RecordStore& store_;
  JobContext& context_;
  FileJob job_;
  std::string failing_name_ = file_;
  std::optional<ReadPosition> where_;
};

}  // namespace

void FailForWantOfMemory(FileJob& job, std::string&& name) noexcept {
  job.replacement.reset();
  job.outcome = FileOutcome::kFailed;
  job.report.reset();
  job.notice.reset();
  std::string().swap(job.standard_output);
  job.out_of_memory = true;
  job.out_of_memory_name = std::move(name);
}

void PrintOutOfMemoryLine(const FileJob& job) noexcept {
  std::fprintf(stderr, "powconv: %s: out of memory (error %d)\n", job.out_of_memory_name.c_str(),
               kCodeOutOfMemory);
}

OpenedInput OpenInput(FileSystem& files, const std::string& file) {
  WalkedName where =
      CallFileService([&](HostStatus& status) { return WalkHostPath(files, file, status); });
  return CallFileService(
      [&](HostStatus& status) { return OpenWalkedForReading(files, std::move(where), status); });
}

FileJob RunFileJob(CommandKind kind, const ConvertOptions& options, const std::string& file,
                   FileSystem& files, RecordStore& store, JobContext& context) {
  return JobRunner(kind, options, file, files, store, context).Run();
}

std::string JobFailureLine(std::string_view name, const Failure& failure,
                           const std::optional<ReadPosition>& where) {
  if (failure.host_message() == kChangedMeanwhile) {
    return "powconv: " + std::string(name) + ": " + failure.host_message();
  }
  if (failure.host_message() == kLinkRefusal) {
    return "powconv: " + std::string(name) + ": " + failure.host_message() + " (error " +
           std::to_string(failure.code()) + ")";
  }
  return FailureLine(name, failure, where);
}

}  // namespace powconv
