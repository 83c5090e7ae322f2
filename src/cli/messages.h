// The lines the batch command line writes about each file and about the whole run. Every name in
// them is shown as it is when it is safe on a terminal and quoted otherwise (QuotedText); every
// field text is quoted.
#pragma once

#include <cstdint>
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

// The first warning about a file, which keeps it from being converted.
struct FirstWarning {
  std::string text;  // a field's warning without the value stored
  int alike = 1;     // for a field's: how many fields are not plain numbers
};

// What a reading failure 62 is about when the input did not simply run out.
inline constexpr std::string_view kEmptyFileCause = "the file is empty";

// "powconv: FILE: MEANING (error CODE)", followed by " at record R, field F" when `where` tells
// a reading failure, and by ": " and the host's words or `cause` when the failure carries them.
// Some failures have their own words: "powconv: FILE: not following a link owned by another
// user (error 75)", "powconv: FILE: read-only (error 75): make it writable to convert it", and
// the words alone for "powconv: FILE: changed while being converted, left as it is",
// "powconv: FILE: is a folder, not a file", "powconv: DIR: no such folder" and
// "powconv: DIR: not a folder".
std::string FailureLine(std::string_view file, const Failure& failure,
                        const std::optional<ReadPosition>& where = std::nullopt,
                        std::string_view cause = {});

// The cause of a failure 6: "'40000' does not fit a 16-bit field" for fields 1 to 4, "... a
// 32-bit real field" for 5 and 6; the text cut and quoted as in FieldWarning.
std::string OverflowCause(std::string_view text, int field);

// The cause of a failure 62 at an end mark: "end-of-file mark (1Ah) at byte 1234", the bytes
// counted from 1.
std::string EndMarkCause(std::uint64_t byte);

// "text after field 1,530 is ignored, from byte 45913", the bytes counted from 1.
std::string TextAfterRecordsWarning(std::uint64_t byte);

// "powconv: FILE: not converted: REASON (1530 such fields); --lenient converts it as the
// reading rules read it", for a file with `warning_count` warnings, the first `reason`; the
// count in brackets is of the fields like the first, or of all warnings, when more than one.
std::string NotConvertedLine(std::string_view file, const FirstWarning& reason, int warning_count);

// "powconv: FILE: already in the new structure, left as it is".
std::string LeftAsItIsLine(std::string_view file);

// "powconv: converting FILE", the verbose line before a file's own.
std::string ConvertingLine(std::string_view file);

// What check prints for a FILE it read whole: "FILE: ok", "FILE: ok, 3 warnings" (converted only
// with --lenient), or "FILE: already in the new structure".
std::string CheckedLine(std::string_view file, bool already_new, int warning_count = 0);

// What check prints for a FILE that convert would not convert:
// "FILE: would not convert: REASON (3 warnings)".
std::string WouldNotConvertLine(std::string_view file, const FirstWarning& reason,
                                int warning_count);

// "3 warnings", "1 warning": `count` and the word for one or for more.
std::string CountOf(int count, std::string_view one, std::string_view more);

// "powconv: FILE: " and `warning`, a warning about the file's text.
std::string WarningLine(std::string_view file, std::string_view warning);

// The warning about one field whose text is not a plain number: "record 3, field 5: '12abc' is
// not a number, stored as 12", or "record 9, field 1: empty field, stored as 0". The text is cut
// to 20 characters and always quoted; the stored value is in the new file's number text, and
// left out when there is none (the value did not fit, which fails the file).
std::string FieldWarning(const ReadPosition& where, std::string_view text,
                         const std::optional<Extended>& stored);

// "powconv: write error: WORDS", when standard output refuses what is written to it.
std::string WriteErrorLine(std::string_view host_words);

// How a run of several files went.
struct RunTally {
  int done = 0;           // converted, or checked sound
  int with_warnings = 0;  // of those done: with --lenient, with warnings
  int refused = 0;        // checked: would not convert
  int failed = 0;         // a convert's refused files among them
  int already_new = 0;
};

// "converted 118 files, 2 failed, 1 already in the new structure"; "converted 118 files (3 with
// warnings), ..." when some had warnings.
std::string ConvertSummaryLine(const RunTally& tally);

// "117 files ok, 3 would not convert, 2 failed, 1 already in the new structure"; with
// --lenient, "120 files ok (3 with warnings), 2 failed, ...".
std::string CheckSummaryLine(const RunTally& tally, bool lenient);

}  // namespace powconv
