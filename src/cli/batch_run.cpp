#include "cli/batch_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "cli/checked_output.h"
#include "cli/file_job.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/show_text.h"
#include "datafiles/record_store.h"
#include "errors/file_service.h"
#include "errors/memory_shortfall.h"
#include "errors/stop_flag.h"
#include "files/temp_file_list.h"

namespace powconv {

namespace {

// Files whose new files may wait for one flush together: as many as the spare open files allow,
// up to this, which bounds the jobs' memory and how long their lines wait. One batch of 1,000
// files took about 4% less time than two of 500, but its jobs held about 150 KB more at the peak.
constexpr std::size_t kMostBatchSize = 512;
// Open files the run holds beside its jobs: -d's DIR and the signal catcher's pipe.
constexpr std::size_t kRunFiles = 3;
// Each waiting job holds its new file, the file it replaces and, at worst, a folder of its own.
constexpr std::size_t kFilesPerJob = 3;
// A working thread holds for a moment more: the next folder of a walk, a listing, the old file
// and its copy at a commit.
constexpr std::size_t kFilesPerThread = 2;

// What a stop signal's line needs; set while a batch runs.
std::atomic<int> batch_total{0};
std::atomic<int> batch_finished{0};  // the files whose jobs are done, in every batch so far
std::atomic<bool> batch_checks{false};
std::atomic<ProgressLine*> batch_progress{nullptr};
std::atomic<MessageStream*> stop_line_stream{nullptr};

// How many threads work on how many files per batch, within the spare open files: fewer
// threads before fewer files, and never less than one of each.
struct BatchShape {
  std::size_t threads = 1;
  std::size_t files = 1;
};

BatchShape ShapeOfBatches(std::size_t file_count, unsigned most_threads, std::size_t spare) {
  const std::size_t usable = spare > kRunFiles ? spare - kRunFiles : 0;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  BatchShape shape;
  shape.threads = std::clamp<std::size_t>(
      usable / (kFilesPerJob + kFilesPerThread), 1,
      std::max<std::size_t>(1, std::min<std::size_t>({cores, most_threads, file_count})));
  const std::size_t for_jobs = usable - std::min(usable, shape.threads * kFilesPerThread);
  shape.files = std::clamp<std::size_t>(for_jobs / kFilesPerJob, 1, kMostBatchSize);
  return shape;
}

// Runs `action`; a failure it raises fails the job with the line about its output, a shortfall
// of memory fails it with 7, and either discards its new file.
template <typename Action>
void RunOrFailJob(FileJob& job, Action&& action) {
  const bool succeeded = OnShortfall(
      [&] {
        try {
          action();
          return true;
        } catch (const Failure& failure) {
          job.failure_line = FailureLine(job.output_name, failure);
          return false;
        }
      },
      [&] {
        FailForWantOfMemory(job, std::move(job.output_name));
        return false;
      });
  if (succeeded) return;
  job.outcome = FileOutcome::kFailed;
  job.replacement.reset();
}

// The commits' first slice; each next one is four times as large, so that the closes begin early
// and the folders are flushed only a few times more (each flush waits behind the closes' frees:
// measured, slices growing twice or eight times as fast took longer).
constexpr std::size_t kFirstSlice = 64;
constexpr std::size_t kSliceGrowth = 4;

// Closes the replaced files of a batch's jobs up to a bound the committing thread raises, on
// helper threads; Finish closes the rest on the calling thread too. A thread that cannot be
// started leaves its part to the others.
class ClosingBehind {
 public:
  ClosingBehind(std::vector<FileJob>& jobs, std::size_t helper_count) : jobs_(jobs) {
    if (std::none_of(jobs.begin(), jobs.end(),
                     [](const FileJob& job) { return static_cast<bool>(job.replaced_file); })) {
      return;
    }
    try {
      helpers_.reserve(helper_count);
      while (helpers_.size() < helper_count) helpers_.emplace_back([this] { CloseAllowed(); });
    } catch (const std::exception&) {
    }
  }
  // Those not closed yet stay open for their jobs to close.
  ~ClosingBehind() { Finish(false); }
  ClosingBehind(const ClosingBehind&) = delete;
  ClosingBehind& operator=(const ClosingBehind&) = delete;

  void AllowTo(std::size_t end) {
    {
      const std::lock_guard lock(mutex_);
      allowed_ = end;
    }
    more_.notify_all();
  }

  // Waits until every allowed file is closed.
  void Finish() { Finish(true); }

 private:
  void Finish(bool help) {
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
    }
    more_.notify_all();
    if (help) CloseAllowed();
    helpers_.clear();  // joins
  }

  void CloseAllowed() {
    std::unique_lock lock(mutex_);
    for (;;) {
      more_.wait(lock, [&] { return next_ < allowed_ || finished_; });
      if (next_ >= allowed_) return;
      FileJob& job = jobs_[next_++];
      lock.unlock();
      job.replaced_file.Close();
      lock.lock();
    }
  }

  std::vector<FileJob>& jobs_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::size_t allowed_ = 0;
  std::size_t next_ = 0;
  bool finished_ = false;
  std::vector<std::jthread> helpers_;
};

class BatchRun {
 public:
  BatchRun(const CommandLine& line, FileSystem& files, MessageStreams streams,
           const BatchSettings& settings, SharedFolder output_folder)
      : line_(line),
        files_(files),
        errors_(streams.errors),
        shape_(ShapeOfBatches(line.files.size(), settings.most_threads, settings.spare_open_files)),
        output_to_pager_(settings.output_to_pager),
        progress_(static_cast<int>(line.files.size()),
                  !line.options.quiet && !Shows(line) && settings.error_is_terminal,
                  streams.errors),
        framing_(line.options.show, line.files.size()),
        output_(streams.output) {
    context_.output_folder = std::move(output_folder);
    context_.several_files = line.files.size() > 1;
    const std::size_t thread_count = shape_.threads;
    stores_.reserve(thread_count);
    stores_.push_back(MakeStartedRecordStore());
    // More threads only while their memory is to be had: at 7, those made so far do the work.
    try {
      while (stores_.size() < thread_count) {
        stores_.push_back(
            RaiseOnShortfall(kCodeOutOfMemory, [] { return MakeStartedRecordStore(); }));
      }
    } catch (const Failure&) {
    }
    batch_total = static_cast<int>(line.files.size());
    batch_finished = 0;
    batch_checks = line.kind == CommandKind::kCheck;
    batch_progress = &progress_;
  }
  ~BatchRun() { batch_progress = nullptr; }
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  int Run() {
    const std::size_t count = line_.files.size();
    try {
      for (std::size_t first = 0; first < count; first += shape_.files) {
        std::vector<FileJob> jobs(std::min(shape_.files, count - first));
        PrepareJobs(first, jobs);
        SkipSameFiles(jobs, first);
        MakeDurable(jobs);
        Report(jobs, first);
        if (PagerQuit()) break;  // nobody reads the rest
      }
    } catch (const RunStopped&) {
      progress_.Clear();
      throw;
    }
    progress_.Clear();
    if (Shows(line_)) Output(framing_.End());
    if (count > 1 && !line_.options.quiet && !Shows(line_)) {
      progress_.PrintError(line_.kind == CommandKind::kCheck
                               ? CheckSummaryLine(tally_, line_.options.lenient)
                               : ConvertSummaryLine(tally_));
    }
    const bool output_lost = output_.Failed() && !PagerQuit();
    return tally_.failed == 0 && tally_.refused == 0 && !output_lost ? 0 : 1;
  }

 private:
  static bool Shows(const CommandLine& line) { return line.kind == CommandKind::kShow; }

  // The user left the pager before the end: no failure, and nothing more to put out.
  bool PagerQuit() const { return output_to_pager_ && output_.ReaderGone(); }

  // Calls `work(index, thread)` for every index below `count`, on as many threads as there are
  // stores (thread 0 is this one), and returns when all are done; a stop signal heard by a
  // catcher leaves the rest undone and is thrown here.
  template <typename Work>
  void OnThreads(std::size_t count, Work&& work) {
    std::atomic<std::size_t> next{0};
    auto run = [&](std::size_t thread) {
      for (std::size_t index; StopSignal() == 0 && (index = next++) < count;) work(index, thread);
    };
    std::vector<std::jthread> helpers;
    const std::size_t thread_count = std::min(stores_.size(), count);
    try {
      helpers.reserve(thread_count);
      for (std::size_t thread = 1; thread < thread_count; ++thread) {
        helpers.emplace_back(run, thread);
      }
    } catch (const std::exception&) {
      // A thread refused (no memory for its stack) only leaves the work to the others.
    }
    run(0);
    ThrowIfStopRequested();
  }

  // Runs the jobs of files first.. on every store's thread, this one included, which also keeps
  // the progress line up to date. A job that found no memory beside the other threads (their
  // stacks take room too) gets one more try on this thread alone. Each thread does the whole
  // job of a file: measured, threads that only convert while others open, read and write the
  // files convert no faster for making no file-system call between files, and the handing over
  // took 10-30% more user CPU.
  void PrepareJobs(std::size_t first, std::vector<FileJob>& jobs) {
    const auto run = [&](std::size_t index, std::size_t thread) {
      jobs[index] = RunFileJob(line_.kind, line_.options, line_.files[first + index], files_,
                               stores_[thread], context_);
    };
    OnThreads(jobs.size(), [&](std::size_t index, std::size_t thread) {
      run(index, thread);
      const int done = ++batch_finished;
      // The progress line waits for memory; the work does not.
      if (thread == 0) OnShortfall([&] { progress_.Update(done); }, [] {});
    });
    if (stores_.size() < 2) return;
    for (std::size_t index = 0; index < jobs.size(); ++index) {
      if (jobs[index].out_of_memory) run(index, 0);
    }
  }

  // A job whose entry an earlier FILE replaces in place is dropped before any commit: the entry
  // is converted once, and a later job would find it changed (or already converted).
  void SkipSameFiles(std::vector<FileJob>& jobs, std::size_t first) {
    for (std::size_t index = 0; index < jobs.size(); ++index) {
      FileJob& job = jobs[index];
      if (!job.entry) continue;
      const auto [earlier, inserted] = entries_.emplace(*job.entry, line_.files[first + index]);
      if (inserted) continue;
      job.replacement.reset();
      job.replaced_file.Close();
      job.warnings.clear();
      job.failure_line.reset();
      job.outcome = FileOutcome::kSameFile;
      job.same_as = earlier->second;
    }
  }

  // One flush of each folder's file system for the batch's new files, then the commits in
  // slices, each slice's folders flushed after it. The last close of a replaced file gives its
  // blocks back, which may wait for the disk: only once its folder is flushed, so that no old
  // file is freed before the name that replaced it is on the disk, and on helper threads while
  // the next slice is committed, so that those waits overlap the renames. Not left to threads
  // while the next batch works: ext4 without a journal seeks each new inode past those freed of
  // late, and those searches and the frees then contend in the kernel (measured: system CPU
  // twice as high, the run no quicker). Nor is the next batch worked on during this flush: the
  // flush then writes the next batch's files too, and the disk's work stays the same (measured:
  // no quicker, with both batches' jobs held at once).
  void MakeDurable(std::vector<FileJob>& jobs) {
    const std::span<FileJob> all(jobs);
    ForEachFolder(all, [&](FolderHandle folder, std::vector<FileJob*>& in_folder) {
      HostStatus status;
      files_.SyncFileSystem(folder, status);
      for (FileJob* job : in_folder) RunOrFailJob(*job, [&] { RaiseIfHostFailed(status); });
    });
    ClosingBehind closing(jobs, stores_.size() - 1);
    for (std::size_t first = 0, size = kFirstSlice; first < jobs.size();
         first += size, size *= kSliceGrowth) {
      const std::span<FileJob> slice = all.subspan(first, std::min(size, jobs.size() - first));
      for (FileJob& job : slice) {
        ThrowIfStopRequested();
        if (job.replacement) RunOrFailJob(job, [&] { job.replacement->Commit(); });
      }
      ForEachFolder(slice, [&](FolderHandle folder, std::vector<FileJob*>& in_folder) {
        HostStatus status;
        files_.SyncFolder(folder, status);
        for (FileJob* job : in_folder) RunOrFailJob(*job, [&] { RaiseIfHostFailed(status); });
        for (FileJob* job : in_folder) job->replacement.reset();
      });
      closing.AllowTo(first + slice.size());
    }
    closing.Finish();
  }

  // Calls `action(folder, jobs)` once for each folder holding a target of a job still on its
  // way (written to a new file, a converted one or a copy, and not failed).
  template <typename Action>
  void ForEachFolder(std::span<FileJob> jobs, Action&& action) {
    std::vector<std::pair<const OpenFolder*, std::vector<FileJob*>>> folders;
    for (FileJob& job : jobs) {
      if (job.outcome == FileOutcome::kFailed || !job.replacement ||
          job.replacement->writes_directly()) {
        continue;
      }
      const OpenFolder* folder = job.replacement->folder().get();
      auto found = std::find_if(folders.begin(), folders.end(),
                                [&](const auto& entry) { return entry.first == folder; });
      if (found == folders.end()) found = folders.insert(folders.end(), {folder, {}});
      found->second.push_back(&job);
    }
    for (auto& [folder, in_folder] : folders) action(folder->handle(), in_folder);
  }

  // Puts out what the jobs of files first.. made for standard output, and their lines, in the
  // order of the files.
  void Report(std::vector<FileJob>& jobs, std::size_t first) {
    for (std::size_t index = 0; index < jobs.size(); ++index) {
      FileJob& job = jobs[index];
      const std::string& file = line_.files[first + index];
      if (job.unchanged_copy) CopyUnchanged(job, file);
      if (Shows(line_) && job.outcome != FileOutcome::kFailed) {
        Output(framing_.Before(job.structure));
      }
      // The new structure lost on its way out is no converted file; a pager quit is no loss.
      if (!job.standard_output.empty() && !Output(job.standard_output) && !PagerQuit()) {
        job.outcome = FileOutcome::kFailed;
      }
      ShowLines(job, file);
      Count(job);
    }
  }

  void Count(const FileJob& job) {
    switch (job.outcome) {
      case FileOutcome::kDone:
        ++tally_.done;
        if (job.warning_count > 0) ++tally_.with_warnings;
        break;
      case FileOutcome::kFailed:
        ++tally_.failed;
        break;
      case FileOutcome::kAlreadyNew:
        ++tally_.already_new;
        break;
      case FileOutcome::kRefused:
        ++tally_.refused;
        break;
      case FileOutcome::kRewritten:
        ++tally_.rewritten;
        break;
      case FileOutcome::kSameFile:
        break;  // counted as the FILE it is the same as
    }
  }

  void CopyUnchanged(FileJob& job, const std::string& file) {
    try {
      job.unchanged_copy->source().CopyAll([&](std::string_view bytes) { return Output(bytes); });
      if (output_.Failed()) job.outcome = FileOutcome::kFailed;
    } catch (const Failure& failure) {
      job.outcome = FileOutcome::kFailed;
      job.failure_line = FailureLine(file, failure);
    }
    job.unchanged_copy.reset();
  }

  // The notice about its folder, the verbose line, the warnings, then the failure or what check
  // or convert says of the file. Without --verbose, files already in the new structure are only
  // counted, unless there is one. A quiet check shows only the files that fail or would not
  // convert, with their warnings.
  void ShowLines(const FileJob& job, const std::string& file) {
    const ConvertOptions& options = line_.options;
    const bool checking = line_.kind == CommandKind::kCheck;
    const bool already_new = job.outcome == FileOutcome::kAlreadyNew;
    if (job.notice) progress_.PrintError(*job.notice);
    if (options.verbose && !already_new) progress_.PrintError(ConvertingLine(file));
    if (!(checking && options.quiet && job.outcome == FileOutcome::kDone)) {
      for (const std::string& warning : job.warnings) progress_.PrintError(warning);
    }
    if (job.out_of_memory) {
      PrintOutOfMemoryLine(errors_, job, file);
    } else if (job.failure_line) {
      progress_.PrintError(*job.failure_line);
    } else if (job.outcome == FileOutcome::kRefused) {
      Output(WouldNotConvertLine(file, *job.refusal, job.warning_count) + "\n");
    } else if (job.outcome == FileOutcome::kFailed || options.quiet || Shows(line_)) {
      return;
    } else if (job.outcome == FileOutcome::kSameFile) {
      progress_.PrintError(SameFileLine(file, job.same_as));
    } else if (job.outcome == FileOutcome::kRewritten) {
      if (checking) {
        Output(NotExactLine(file, job.differences) + "\n");
      } else {
        progress_.PrintError(RewrittenLine(file, job.differences));
      }
    } else if (checking) {
      Output(CheckedLine(file, already_new, job.warning_count) + "\n");
    } else if (already_new && (options.verbose || line_.files.size() == 1)) {
      progress_.PrintError(LeftAsItIsLine(file));
    }
  }

  // Writes to standard output; its first refusal is told once, unless it is a pager quit.
  bool Output(std::string_view bytes) {
    if (output_.Write(bytes)) return true;
    if (PagerQuit()) return false;
    if (!write_error_told_) progress_.PrintError(WriteErrorLine(output_.FailureWords()));
    write_error_told_ = true;
    return false;
  }

  const CommandLine& line_;
  FileSystem& files_;
  MessageStream& errors_;
  const BatchShape shape_;
  const bool output_to_pager_;
  JobContext context_;
  ProgressLine progress_;
  ShowFraming framing_;
  std::vector<RecordStore> stores_;
  RunTally tally_;
  std::map<EntryIdentity, std::string> entries_;  // each entry replaced in place: its first FILE
  CheckedOutput output_;
  bool write_error_told_ = false;
};

}  // namespace

std::size_t MostOpenFiles(std::size_t file_count, std::size_t spare_open_files) {
  // The most threads there could be: the cores decide, the files and the spare files allow.
  const BatchShape shape = ShapeOfBatches(file_count, ~0u, spare_open_files);
  const std::size_t jobs = std::min(file_count, shape.files);
  return std::min(jobs * kFilesPerJob + shape.threads * kFilesPerThread + kRunFiles,
                  spare_open_files);
}

int RunFiles(const CommandLine& line, FileSystem& files, MessageStreams streams,
             const BatchSettings& settings) {
  SharedFolder output_folder;
  if (const std::optional<std::string>& directory = line.options.output_directory) {
    try {
      output_folder = OpenOutputFolder(files, *directory);
    } catch (const Failure& failure) {
      WriteLine(streams.errors, FailureLine(*directory, failure));
      return kUsageStatus;
    }
  }
  return BatchRun(line, files, streams, settings, std::move(output_folder)).Run();
}

void ReportStopsTo(MessageStream& errors) { stop_line_stream = &errors; }

namespace {

void WriteStoppedLine(MessageStream& errors, int signal_number) {
  std::string line;
  if (const ProgressLine* progress = batch_progress) line = progress->ClearingText();
  line += "powconv: stopped by " + SignalName(signal_number);
  if (const int total = batch_total; total > 0) {
    // A check changes nothing: how far it got is the files it checked.
    if (batch_checks) {
      line += " after checking " + std::to_string(batch_finished) + " of " + std::to_string(total) +
              " files";
    } else {
      line += " after " + std::to_string(ReplacedFileCount()) + " of " + std::to_string(total) +
              " files; the others are unchanged";
    }
  }
  line += '\n';  // in one write, which the main thread's lines cannot split
  errors.Write(line);
}

}  // namespace

void ReportBatchStopped(int signal_number) {
  MessageStream* const errors = stop_line_stream;
  if (errors == nullptr) return;
  OnShortfall([&] { WriteStoppedLine(*errors, signal_number); },
              [&] { errors->Write("powconv: stopped by a signal\n"); });
}

}  // namespace powconv
