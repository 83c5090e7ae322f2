// The dialogue's numbered steps from start-up to the end of the run: the title screen, the
// optional directory listing, loading the old file, the choice of the output name, saving the
// new file, and the question whether to convert another.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "datafiles/record_store.h"
#include "dialogue/error_trap.h"
#include "files/file_system.h"
#include "textio/console.h"

namespace powconv {

class ChannelTable;
class HostNames;

// A failure the run met: its code and step, the host's message when it came from the host, and
// whether the run went on after the trap's report or ended on it.
struct RunFailure {
  ErrorCodeValue code = 0;
  StepNumber step = 0;
  std::string host_message;
  bool ended_run = false;
};

class ConversionDialogue {
 public:
  // A dialogue on `console` that lists directories through `files` and `names` and opens its
  // data files as channels of `channels`.
  ConversionDialogue(Console& console, FileSystem& files, const HostNames& names,
                     ChannelTable& channels);

  // Runs from step 105 to the end of the run and returns the exit status: 0 at the normal end,
  // 1 when a failure ended the run. Every failure raised by a step is dispatched here: the
  // first to the error trap, any later one to the untrapped-failure report; memory that runs
  // short in a step is that step's failure 7. A failure of the start-up that leaves the tables
  // missing (no memory for them at step 120) ends the run after the trap's report, since
  // nothing later may run without them. Throws KeyboardClosed when the keys run out and
  // RunStopped when a signal stops the run; the caller ends the run then.
  int Run();

  // The failures met so far, in order: at most the trapped one and the one that ended the run.
  const std::vector<RunFailure>& failures() const { return failures_; }

 private:
  // Runs the actions of `step` under its number and returns the step that follows, kEndOfRun
  // after "N" at step 1236.
  StepNumber RunStep(StepNumber step);
  StepNumber RunStartUpStep(StepNumber step);
  StepNumber RunTitleStep(StepNumber step);
  StepNumber RunLoadStep(StepNumber step);
  StepNumber RunSaveStep(StepNumber step);
  // Where the dialogue goes on when the trap is done: the title screen, or the end of the run
  // when the start-up could not build the tables.
  StepNumber AfterTrap();
  // Dispatches `failure` and notes it; returns the step to go on at.
  StepNumber Dispatch(const Failure& failure);

  void Print(std::string_view text);
  void EmptyLine();
  // KeyboardInput with `prompt`, then one TakeField.
  std::string Ask(std::string_view prompt);

  Console& console_;
  ScreenPrintTarget screen_;
  ErrorTrap trap_;
  FileSystem& files_;
  const HostNames& names_;
  ChannelTable& channels_;
  RecordStore store_;
  bool tables_built_ = false;  // steps 120 to 150 have all run
  std::string answer_;
  std::string search_pattern_;
  std::string data_file_name_;
  std::vector<RunFailure> failures_;
  std::optional<FileInfo> file_read_;  // the file loaded at step 1080, for the kept name
  bool keeps_name_ = false;            // "N" at step 1178
};

}  // namespace powconv
