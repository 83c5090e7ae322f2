// The lines the batch command line writes about each file and about the whole run. Every name in
// them is shown as it is when it is safe on a terminal and quoted otherwise (QuotedText); every
// field text is quoted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "datafiles/old_data_file.h"
#include "errors/failure.h"
#include "textio/extended.h"

namespace powconv {

// The host words of the failures that -d's DIR gives when it cannot be written into.
inline constexpr std::string_view kNoSuchFolder = "no such folder";
inline constexpr std::string_view kNotAFolder = "not a folder";

// "powconv: FILE: MEANING (error CODE)", followed by " at record R, field F" when `where` tells
// a reading failure, and by ": " and the host's words when the failure carries them. Some
// failures have their own words: "powconv: FILE: not following a link owned by another user
// (error 75)", and the words alone for "powconv: FILE: changed while being converted, left as
// it is", "powconv: DIR: no such folder" and "powconv: DIR: not a folder".
std::string FailureLine(std::string_view file, const Failure& failure,
                        const std::optional<ReadPosition>& where = std::nullopt);

// "powconv: FILE: already in the new structure, left as it is".
std::string LeftAsItIsLine(std::string_view file);

// "powconv: converting FILE", the verbose line before a file's own.
std::string ConvertingLine(std::string_view file);

// What check prints for a sound FILE: "FILE: ok", or "FILE: already in the new structure".
std::string CheckedLine(std::string_view file, bool already_new);

// "powconv: FILE: " and `warning`, a warning about the file's text.
std::string WarningLine(std::string_view file, std::string_view warning);

// The warning about one field whose text is not a plain number: "record 3, field 5: '12abc' is
// not a number, stored as 12", or "record 9, field 1: empty field, stored as 0". The text is cut
// to 20 characters and always quoted; the stored value is in the new file's number text, and
// left out when there is none (the value did not fit, which fails the file).
std::string FieldWarning(const ReadPosition& where, std::string_view text,
                         const std::optional<Extended>& stored);

// "powconv: FILE: failed under --strict with 3 warnings".
std::string StrictFailureLine(std::string_view file, int warning_count);

// "powconv: write error: WORDS", when standard output refuses what is written to it.
std::string WriteErrorLine(std::string_view host_words);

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
