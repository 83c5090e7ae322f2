// The lines the batch command line writes about each file and about the whole run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "datafiles/old_data_file.h"
#include "errors/failure.h"

namespace powconv {

// "powconv: FILE: MEANING (error CODE)", followed by " at record R, field F" when `where` tells
// a reading failure, and by ": " and the host's words when the failure carries them.
std::string FailureLine(std::string_view file, const Failure& failure,
                        const std::optional<ReadPosition>& where = std::nullopt);

// "powconv: FILE: already in the new structure, left as it is".
std::string LeftAsItIsLine(std::string_view file);

// What check prints for a sound FILE: "FILE: ok", or "FILE: already in the new structure".
std::string CheckedLine(std::string_view file, bool already_new);

// How a run of several files went.
struct RunTally {
  int done = 0;  // converted, or checked sound
  int failed = 0;
  int already_new = 0;
};

// "converted 118 files, 2 failed, 1 already in the new structure".
std::string ConvertSummaryLine(const RunTally& tally);

// "117 files ok, 2 failed, 1 already in the new structure".
std::string CheckSummaryLine(const RunTally& tally);

}  // namespace powconv
