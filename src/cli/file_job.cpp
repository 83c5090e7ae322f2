#include "cli/file_job.h"

#include <charconv>

#include "cli/input_warnings.h"
#include "cli/messages.h"
#include "cli/show_text.h"
#include "datafiles/new_data_file.h"
#include "datafiles/new_file_reader.h"
#include "datafiles/old_data_file.h"
#include "errors/file_service.h"
#include "errors/memory_shortfall.h"
#include "textio/byte_source.h"
#include "textio/quoted_text.h"

namespace powconv {

namespace {

// Ten header fields that run past the first block are no header another tool left.
bool IsInNewStructure(const FileByteSource& input, const RecordStore& store) {
  MemoryByteSource first_block(input.FirstBlock());
  return StartsWithNewStructureHeader(first_block, store) &&
         (input.EndsInFirstBlock() || !first_block.Available().empty());
}

std::string LeftoverLine(std::string_view folder, std::size_t count) {
  return "powconv: " + QuotedText(folder) + ": removed " + std::to_string(count) +
         (count == 1 ? " temporary file" : " temporary files") + " left by an interrupted run";
}

// Where the new structure of `file` goes, as the user named it.
std::string OutputName(const ConvertOptions& options, const std::string& file,
                       std::string_view separators) {
  if (options.output_file) return *options.output_file;
  if (file == kStandardStream) return kStandardStream;
  if (options.output_directory) {
    return *options.output_directory + "/" + std::string(LeafOf(file, separators));
  }
  return file;
}

// Whether `kind` reads a file's values to print or compare them, changing nothing.
bool ReadsValues(CommandKind kind) {
  return kind == CommandKind::kShow || kind == CommandKind::kDiff;
}

OpenedInput OpenUnlessStandardInput(FileSystem& files, const std::string& file, bool regular_only) {
  return file == kStandardStream ? OpenedInput{} : OpenInput(files, file, regular_only);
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
    OnShortfall(
        [&] {
          try {
            failing_name_ = file_;
            RunSteps();
          } catch (const Failure& failure) {
            MarkFailed(FailureLine(failing_name_, failure, where_, cause_));
          }
          if (warnings_) job_.warnings = warnings_->Lines(file_);
        },
        [&] { FailForWantOfMemory(job_, std::move(failing_name_)); });
    return std::move(job_);
  }

 private:
  void RunSteps() {
    const bool converting = kind_ == CommandKind::kConvert;
    // Only a regular file is replaced in place: nothing else is even opened (a FIFO would wait).
    auto input = std::make_unique<InputFile>(files_, file_, converting && InPlace());
    if (converting && InPlace()) job_.entry = EntryOf(input->where());
    const bool already_new = IsInNewStructure(input->source(), store_);
    if (already_new && !(converting && options_.force)) {
      JudgeNewStructure(std::move(input));
      return;
    }
    warnings_ = std::make_unique<InputWarnings>();
    ReadOldStructure(*input);
    OpenedInput read = input->TakeOpened();
    input.reset();
    job_.warning_count = warnings_->Count();
    // Read as the old structure by request, a new file's text warns as it must; show and diff
    // give the values as the reading rules store them, the warnings beside them.
    const bool lenient = options_.lenient || already_new || ReadsValues(kind_);
    if (job_.warning_count > 0 && !lenient) {
      Refuse();
      return;
    }
    if (!converting) {
      ShowValues(FileStructure::kOld);
      return;
    }
    WriteOutput(std::move(read));
  }

  // A file whose first fields are the new structure's header, read whole as it.
  void JudgeNewStructure(std::unique_ptr<InputFile> input) {
    const FileByteSource& source = input->source();
    NewFileVerdict verdict = ReadNewFile(source.FirstBlock(), source.EndsInFirstBlock(), store_);
    switch (verdict.kind) {
      case NewFileVerdict::Kind::kDamaged:
        MarkFailed(DamagedLine(file_, verdict.line, verdict.damage));
        return;
      case NewFileVerdict::Kind::kExact:
        job_.outcome = FileOutcome::kAlreadyNew;
        ShowValues(FileStructure::kNew);
        if (kind_ == CommandKind::kConvert) PassOnUnchanged(std::move(input));
        return;
      case NewFileVerdict::Kind::kNotExact:
        job_.outcome = FileOutcome::kRewritten;
        job_.differences = std::move(verdict.differences);
        ShowValues(FileStructure::kNew);
        if (kind_ != CommandKind::kConvert) return;
        OpenedInput read = input->TakeOpened();
        input.reset();
        WriteOutput(std::move(read));
        return;
    }
  }

  // The new structure of the records read, to where it goes.
  void WriteOutput(OpenedInput read) {
    job_.output_name = OutputName(options_, file_, files_.Separators());
    failing_name_ = job_.output_name;
    BufferPrintTarget text = NewStructureBuffer(store_);
    if (job_.output_name == kStandardStream) {
      job_.standard_output = text.TakeText();
    } else {
      WriteNewFile(text.Text(), std::move(read));
    }
  }

  // For show, the text of the values read, which the batch puts out in FILE order.
  void ShowValues(FileStructure structure) {
    job_.structure = structure;
    if (kind_ != CommandKind::kShow) return;
    job_.standard_output =
        ShowText({file_, structure, store_}, options_.show, context_.several_files);
  }

  // A file already in the new structure stays as it is in place; any other output gets its
  // bytes unchanged, so that the output is there after every success: standard output when the
  // batch writes its lines, a file now.
  void PassOnUnchanged(std::unique_ptr<InputFile> input) {
    job_.output_name = OutputName(options_, file_, files_.Separators());
    if (job_.output_name == kStandardStream) {
      job_.unchanged_copy = std::move(input);
    } else if (!InPlace()) {
      CopyUnchanged(*input);
    }
  }

  void CopyUnchanged(InputFile& input) {
    WalkedName target = OutputTarget();
    if (IsEntryOf(target, input.where())) return;  // NEW is FILE itself, which stays
    std::unique_ptr<Replacement> replacement = BeginReplacement(std::move(target), std::nullopt);
    failing_name_ = file_;  // from here on only the reading fails as FILE's
    input.source().CopyAll([&](std::string_view bytes) {
      try {
        WriteInOneCall(files_, replacement->handle(), bytes);
      } catch (const Failure&) {
        failing_name_ = job_.output_name;
        throw;
      }
      return true;
    });
    failing_name_ = job_.output_name;
    FinishReplacement(std::move(replacement), input.identity());
  }

  // Reads the records, and what follows them in a file that is all there (not a stream).
  void ReadOldStructure(InputFile& input) {
    FileByteSource& source = input.source();
    ReadPosition where;
    try {
      // A file all in its first block, as most are, is looked at without a source between.
      if (source.EndsInFirstBlock()) {
        ReadRecords(store_, warnings_->WatchWhole(source), &where, warnings_.get());
      } else {
        ReadRecords(store_, warnings_->Watch(source), &where, warnings_.get());
      }
    } catch (const Failure& failure) {
      where_ = where;
      cause_ = ReadingFailureCause(failure, source);
      throw;
    }
    if (input.identity().kind == FileKind::kRegular) {
      warnings_->LookPastRecords(source, source.Offset());
    }
  }

  std::string ReadingFailureCause(const Failure& failure, const FileByteSource& source) const {
    if (failure.code() == kCodeOverflow) return warnings_->MisfitCause();
    if (failure.code() != kCodeInputPastEnd) return {};
    if (source.StandsOnEndMark()) return EndMarkCause(source.Offset() + 1);
    if (source.Offset() == 0) return std::string(kEmptyFileCause);
    return {};
  }

  // A FILE with warnings: convert fails it, check tells that convert would.
  void Refuse() {
    FirstWarning reason = *warnings_->FirstReason();
    if (kind_ == CommandKind::kConvert) {
      MarkFailed(NotConvertedLine(file_, reason, job_.warning_count));
    } else {
      job_.outcome = FileOutcome::kRefused;
      job_.refusal = std::move(reason);
    }
  }

  void WriteNewFile(std::string_view text, OpenedInput input) {
    std::unique_ptr<Replacement> replacement;
    std::optional<WalkedName> target;
    if (!InPlace()) target = OutputTarget();
    if (!target || IsEntryOf(*target, input.where)) {
      if (input.identity.kind != FileKind::kRegular) {
        RaiseError(kCodeAccessDenied, std::string(kNotRegular));
      }
      // A host that cannot rename over an open file (Windows without POSIX semantics) has it
      // closed now: the run then notes no status change of its own on it.
      if (!files_.RenamesOverOpenFiles(input.where.folder->handle())) input.file.Close();
      replacement = BeginReplacement(
          std::move(input.where),
          ExpectedFile{input.identity, true, input.file.handle(), &context_.own_changes});
      job_.replaced_file = std::move(input.file);
    } else {
      // Done with: its descriptors are the output's to use under a low limit.
      input.file.Close();
      input.where = {};
      replacement = BeginReplacement(std::move(*target), std::nullopt);
    }
    WriteInOneCall(files_, replacement->handle(), text);
    FinishReplacement(std::move(replacement), input.identity);
  }

  EntryIdentity EntryOf(const WalkedName& name) {
    return CallFileService(
        [&](HostStatus& status) { return powconv::EntryOf(files_, name, status); });
  }

  // True when `target` is the entry FILE was read from (not standard input).
  bool IsEntryOf(const WalkedName& target, const WalkedName& input) {
    return input.folder && !target.through_kernel && EntryOf(target) == EntryOf(input);
  }

  bool InPlace() const {
    return !options_.output_file && !options_.output_directory && file_ != kStandardStream;
  }

  // The output's name walked once: in DIR, opened at the start, or as the user gave it.
  WalkedName OutputTarget() {
    return CallFileService([&](HostStatus& status) {
      if (!context_.output_folder) return WalkHostPath(files_, job_.output_name, status);
      return WalkName(files_, WalkRoot{context_.output_folder}, {std::string(LeafOf(file_, files_.Separators()))},
                      ExactComponent, status);
    });
  }

  std::unique_ptr<Replacement> BeginReplacement(WalkedName target,
                                                std::optional<ExpectedFile> expected) {
    failing_name_ = job_.output_name;
    ShareFolder(target);
    return std::make_unique<Replacement>(files_, std::move(target), expected,
                                         options_.backup ? options_.backup_suffix : std::string());
  }

  // After the last write: the times FILE had, when they are kept; the commit waits for the batch.
  void FinishReplacement(std::unique_ptr<Replacement> replacement, const FileInfo& input) {
    std::optional<FileInfo> times_of;
    if (options_.keep_date && file_ != kStandardStream) times_of = input;
    replacement->Finish({.times_of = times_of, .sync = false});
    job_.replacement = std::move(replacement);
  }

  // One descriptor per folder for the whole run; the first job there clears the debris.
  void ShareFolder(WalkedName& target) {
    bool first = false;
    target.folder = CallFileService([&](HostStatus& status) {
      return context_.folders.Share(files_, target.folder, first, status);
    });
    if (!first) return;
    const std::size_t removed = RemoveLeftoverTempFiles(
        files_, target.folder->handle(), NewStructureFirstLine(store_), &context_.own_changes);
    if (removed > 0) job_.notice = LeftoverLine(FolderOf(job_.output_name, files_.Separators()), removed);
  }

  void MarkFailed(std::string line) {
    job_.outcome = FileOutcome::kFailed;
    job_.failure_line = std::move(line);
    job_.standard_output.clear();
  }

  const CommandKind kind_;
  const ConvertOptions& options_;
  const std::string& file_;
  FileSystem& files_;
  RecordStore& store_;
  JobContext& context_;
  FileJob job_;
  std::string failing_name_;  // set first thing: a copy may find no memory
  std::optional<ReadPosition> where_;
  std::string cause_;                        // what a reading failure is about, when it tells
  std::unique_ptr<InputWarnings> warnings_;  // when the FILE is read as the old structure
};

}  // namespace

InputFile::InputFile(FileSystem& files, const std::string& file, bool regular_only)
    : opened_(OpenUnlessStandardInput(files, file, regular_only)),
      source_(files, opened_.file ? opened_.file.handle() : files.StandardInput()) {}

OpenedInput InputFile::TakeOpened() { return std::move(opened_); }

void FailForWantOfMemory(FileJob& job, std::string&& name) noexcept {
  job.replacement.reset();
  job.replaced_file.Close();
  job.unchanged_copy.reset();
  job.outcome = FileOutcome::kFailed;
  job.failure_line.reset();
  job.refusal.reset();
  job.notice.reset();
  std::vector<std::string>().swap(job.warnings);
  std::string().swap(job.standard_output);
  job.out_of_memory = true;
  job.out_of_memory_name = std::move(name);
}

void WriteOutOfMemoryLine(MessageStream& errors, std::string_view name) noexcept {
  char code[8];
  const std::to_chars_result printed = std::to_chars(code, code + sizeof code, kCodeOutOfMemory);
  errors.Write("powconv: ");
  if (!name.empty()) {
    errors.Write(name);
    errors.Write(": ");
  }
  errors.Write(CodeMeaning(kCodeOutOfMemory));
  errors.Write(" (error ");
  errors.Write(std::string_view(code, static_cast<std::size_t>(printed.ptr - code)));
  errors.Write(")\n");
}

void PrintOutOfMemoryLine(MessageStream& errors, const FileJob& job,
                          const std::string& file) noexcept {
  const std::string& name = job.out_of_memory_name.empty() ? file : job.out_of_memory_name;
  if (!NeedsQuoting(name)) {
    WriteOutOfMemoryLine(errors, name);
    return;
  }
  // No room even to quote the name, which must not reach the terminal raw: the line without it.
  OnShortfall([&] { WriteOutOfMemoryLine(errors, QuotedText(name)); },
              [&] { WriteOutOfMemoryLine(errors, {}); });
}

SharedFolder OpenOutputFolder(FileSystem& files, const std::string& directory) {
  HostStatus status;
  const WalkedName walked = WalkHostPath(files, directory, status);
  if (status.system_failure != kPathNotFound) RaiseIfHostFailed(status);
  if (status.failed() || walked.found.kind == FileKind::kMissing) {
    RaiseError(kCodePathNotFound, std::string(kNoSuchFolder));
  }
  if (walked.found.kind != FileKind::kDirectory) {
    RaiseError(kCodePathNotFound, std::string(kNotAFolder));
  }
  const FolderHandle folder = CallFileService([&](HostStatus& opening) {
    return files.OpenFolderAt(walked.folder->handle(), walked.leaf, opening);
  });
  return std::make_shared<const OpenFolder>(files, folder);
}

OpenedInput OpenInput(FileSystem& files, const std::string& file, bool regular_only) {
  WalkedName where =
      CallFileService([&](HostStatus& status) { return WalkHostPath(files, file, status); });
  if (regular_only && where.found.kind != FileKind::kRegular &&
      where.found.kind != FileKind::kMissing && where.found.kind != FileKind::kDirectory) {
    RaiseError(kCodeAccessDenied, std::string(kNotRegular));
  }
  return CallFileService(
      [&](HostStatus& status) { return OpenWalkedForReading(files, std::move(where), status); });
}

FileJob RunFileJob(CommandKind kind, const ConvertOptions& options, const std::string& file,
                   FileSystem& files, RecordStore& store, JobContext& context) {
  return JobRunner(kind, options, file, files, store, context).Run();
}

}  // namespace powconv
