/*
 * Runs the dialogue as a chain of numbered steps: a step does a small piece of work and returns
 * the number of its successor, and Run loops until that number is kEndOfRun. Answers are stored in
 * members by one step and judged by a later one, so the order of the steps matters. A Failure
 * thrown out of a step abandons it, and Dispatch chooses where the chain goes on. The start-up
 * steps 105 to 150 must finish before the title, load and save steps, which can repeat for further
 * files.
 */
#include "dialogue/conversion_dialogue.h"

#include <cassert>

#include "datafiles/new_data_file.h"
#include "datafiles/old_data_file.h"
#include "dialogue/failure_dispatcher.h"
#include "dialogue/steps.h"
#include "errors/memory_shortfall.h"
#include "errors/stop_flag.h"
#include "textio/directory_listing.h"

namespace powconv {

namespace {

constexpr std::string_view kDefaultSearchPattern = "*.POW";

// Every step names its successor, so no other number reaches a step's switch.
StepNumber NotAStep() {
  // With NDEBUG the assert is gone, and kEndOfRun then ends the loop in Run.
  assert(false && "not a step of the dialogue");
  return kEndOfRun;
}

}  // namespace

// trap_ takes a reference to screen_, so screen_ has to stay declared before trap_ in the class.
ConversionDialogue::ConversionDialogue(Console& console, FileSystem& files, const HostNames& names,
                                       ChannelTable& channels)
    : console_(console),
      screen_(console),
      trap_(console, screen_),
      files_(files),
      names_(names),
      channels_(channels) {
  failures_.reserve(2);  // a run survives one failure and ends on the next
}

int ConversionDialogue::Run() {
  StepNumber step = kFirstStep;
  while (step != kEndOfRun) {
    try {
      // When RunStep throws, the assignment does not happen; the handler below then sets the next
      // step.
      step = RaiseOnShortfall(kCodeOutOfMemory, [&] { return RunStep(step); });
    } catch (const Failure& failure) {
      step = Dispatch(failure);
    }
  }
  // Only the last failure counts: a run that survived a code 53 and then ended with "N" returns 0.
  return !failures_.empty() && failures_.back().ended_run ? 1 : 0;
}

StepNumber ConversionDialogue::Dispatch(const Failure& failure) {
  // A host call that a stop signal broke off (a blocked opening) is the stop, not a failure.
  ThrowIfStopRequested();
  const StepNumber next = DispatchFailure(failure, console_);
  // AfterTrap may still change ended_run for a failure that went to the trap.
  failures_.push_back({failure.code(), failure.step(), failure.host_message(), next == kEndOfRun});
  return next;
}

StepNumber ConversionDialogue::RunStep(StepNumber step) {
  // Tested first because the trap's numbers, 65000 and above, would otherwise fall through to
  // RunSaveStep. ErrorTrap sets the current step itself.
  if (ErrorTrap::Holds(step)) {
    const StepNumber next = trap_.RunStep(step);
    // The title step is the trap's sign that it is done; 65100 and 65200 pass through unchanged.
    return next == kTitleStep ? AfterTrap() : next;
  }
  SetCurrentStep(step);
  // The ranges rest on the numbering: 1065 is still a title step, 1070 and 1190 are load steps,
  // and 1200 upwards are save steps.
  if (step < kTitleStep) return RunStartUpStep(step);
  if (step < 1070) return RunTitleStep(step);
  if (step < 1200) return RunLoadStep(step);
  return RunSaveStep(step);
}

StepNumber ConversionDialogue::AfterTrap() {
  if (tables_built_) return kTitleStep;
  // Dispatch noted this failure as survived because the trap took it. Setting the flag here makes
  // Run return 1.
  failures_.back().ended_run = true;
  return kEndOfRun;
}

StepNumber ConversionDialogue::RunStartUpStep(StepNumber step) {
  switch (step) {
    case 105:
      // Armed before step 120, so that a failure to create the tables reaches the trap and not the
      // untrapped report.
      ArmTrap(kTrapEntryStep);
      return 110;
    case 110:
      console_.SetColours(15, 1, 9);
      store_.HeaderValue = kHeaderValue;
      return 120;
    case 120:
      CreateRecordTable(store_);
      return 130;
    case 130:
      FillCableFactors(store_);
      return 140;
    case 140:
      FillCableNames(store_);
      return 150;
    case 150:
      MarkBlockLocations(store_);
      // Set only after the last of the table steps; a failure in any of them leaves it false, and
      // AfterTrap then ends the run.
      tables_built_ = true;
      return kTitleStep;
  }
  return NotAStep();
}

// Steps 410 to 1065: the title screen and the directory question.
StepNumber ConversionDialogue::RunTitleStep(StepNumber step) {
  switch (step) {
    case 410:
      console_.ClearScreen();
      Print("KESTRALYN AC DESIGN PROGRAM VERSION 2.1............");
      return 411;
    case 411:
      Print("CONVERSION PROGRAM FROM OLD DATA FILE STRUCTURE (2.0)");
      return 412;
    case 412:
      Print("TO NEW FILE STRUCTURE CONTAINING BLOCK LOCATIONS...");
      EmptyLine();
      return 413;
    case 413:
      Print("THIS PROGRAM WILL NOW READ YOUR DATA FILE(S) AND PERFORM");
      return 414;
    case 414:
      Print("NECESSARY CONVERSIONS, THEN SAVE FILE WITH SAME NAME OR");
      return 415;
    case 415:
      Print("A NEW NAME.  THE NEW DATA STRUCTURE CAN BE READ BY THE AC");
      return 416;
    case 416:
      Print("DESIGN PROGRAM BY KESTRALYN, VERSION 2.1................");
      return 417;
    case 417:
      EmptyLine();
      Print("HIT ANY KEY TO CONTINUE");
      console_.WaitForKey();
      return 1055;
    case 1055:
      console_.ClearScreen();
      search_pattern_.clear();
      return 1057;
    case 1057:
      EmptyLine();
      Print("DO YOU WISH TO PERFORM A DIRECTORY SEARCH? (Y/N)");
      answer_ = Ask("");
      return 1058;
    case 1058:
      // An answer that is neither "N" here nor "Y" at 1059, an empty one included, goes back to
      // 1055, which clears the screen before the question is put again.
      return answer_ == "N" ? 1070 : 1059;
    case 1059:
      return answer_ == "Y" ? 1060 : 1055;
    case 1060:
      search_pattern_ = Ask("DISK TO SEARCH FILES FOR - EXAMPLE (B:*.POW), (*.POW) IS DEFAULT");
      if (search_pattern_.empty()) search_pattern_ = kDefaultSearchPattern;
      return 1065;
    case 1065:
      EmptyLine();
      EmptyLine();
      console_.Present();  // the screen stands while a slow drive is searched
      ListFiles(console_, files_, names_, search_pattern_);
      return 1070;
  }
  return NotAStep();
}

// Steps 1070 to 1190: loading the old file and the new-name question.
StepNumber ConversionDialogue::RunLoadStep(StepNumber step) {
  switch (step) {
    case 1070:
      EmptyLine();
      EmptyLine();
      data_file_name_ = Ask("NAME OF SYSTEM FILE TO LOAD...(B:file.POW) ");
      return 1075;
    case 1075:
      Print("LOADING DATA FROM DISK...");
      return 1080;
    case 1080:             // the reader runs steps 1080 to 1090 and the close of step 1130 itself
      console_.Present();  // "LOADING DATA FROM DISK..." stands while a slow file opens
      // If the reader throws, file_read_ keeps its earlier value. That value cannot reach the
      // writer, since every way to step 1205 leads through a completed step 1080.
      file_read_ = ReadOldDataFile(channels_, store_, data_file_name_);
      return 1130;
    case 1130:
      Print("DATA NOW LOADED FROM FILE...");
      return 1175;
    case 1175:
      console_.ClearScreen();
      return 1177;
    case 1177:
      Print("DO YOU WISH TO CHANGE THE NAME OF THE FILE CONVERTED BEFORE SAVING (Y/N)");
      answer_ = Ask("");
      return 1178;
    case 1178:
      // Set on each pass, so a choice made for an earlier file does not carry over. Other answers
      // than "N" or "Y" return to 1175.
      keeps_name_ = answer_ == "N";
      return keeps_name_ ? 1200 : 1180;
    case 1180:
      return answer_ == "Y" ? 1190 : 1175;
    case 1190:
      EmptyLine();
      EmptyLine();
      // Replaces the name typed at step 1070, which is no longer needed because the old file has
      // already been read.
      data_file_name_ = Ask("NAME OF NEW SYSTEM DATA FILE...(B:file.POW) ");
      return 1200;
  }
  return NotAStep();
}

// Steps 1200 to 1236: saving the new file and the question whether to convert another.
StepNumber ConversionDialogue::RunSaveStep(StepNumber step) {
  switch (step) {
    case 1200:
      Print("RECORDING DATA TO DISK...");
      return 1205;
    case 1205:  // the writer runs steps 1205 to 1215 and the close of step 1220 itself
      console_.Present();
      // The FileInfo goes along only after "N" at step 1178. With a newly typed name the writer
      // gets nullopt, even when that name equals the old one.
      WriteNewDataFile(channels_, store_, data_file_name_, keeps_name_ ? file_read_ : std::nullopt);
      return 1220;
    case 1220:
      EmptyLine();
      Print("DATA NOW RECORDED TO FILE...");
      return 1230;
    case 1230:
      Print("DO YOU WISH TO CONVERT ANOTHER DATA FILE (Y/N)?");
      answer_ = Ask("");
      return 1235;
    case 1235:
      return answer_ == "Y" ? 1055 : 1236;
    case 1236:
      // Any other answer repeats the question from 1230 without clearing the screen.
      return answer_ == "N" ? kEndOfRun : 1230;
  }
  return NotAStep();
}

void ConversionDialogue::Print(std::string_view text) {
  PrintString(screen_, text);
  screen_.PrintLineEnd();
}

void ConversionDialogue::EmptyLine() { screen_.PrintLineEnd(); }

std::string ConversionDialogue::Ask(std::string_view prompt) {
  console_.KeyboardInput(prompt);
  return console_.TakeField();
}

}  // namespace powconv
