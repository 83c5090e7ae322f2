// `powconv diff A B`: the stored values of two files compared, whatever their structures, as cmp
// and diff report: the differences, or that there are none, and a status for scripts.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/message_stream.h"
#include "cli/show_text.h"
#include "files/file_system.h"

namespace powconv {

// The exit statuses of diff, as cmp and diff have them.
inline constexpr int kSameValuesStatus = 0;
inline constexpr int kDifferentValuesStatus = 1;
inline constexpr int kDiffTroubleStatus = 2;

// One line per stored value that differs, in file order, such as "record 12, RealField1: 0.25 |
// 0.5": the six numbers of every record, and when both files are in the new structure also
// "HeaderValue: ...", "cable 3, CableFactor: ..." and "record 5, BlockLocation: ...". Reals are
// compared by value (-0 is 0, as the new structure writes both) and shown by their shortest
// text. Empty when all are equal.
std::vector<std::string> ValueDifferences(const ShownFile& a, const ShownFile& b);

// "same values: 255 records".
std::string SameValuesLine();

// Reads the two FILEs of `line` (either may be "-") as show reads them and writes their
// differences, or the same-values line, to standard output; -q writes neither. Warnings about
// either file go to standard error unless -q; a file that does not read is its failure line.
// Returns kSameValuesStatus, kDifferentValuesStatus, or kDiffTroubleStatus when a file does not
// read or standard output refuses the lines.
int RunDiff(const CommandLine& line, FileSystem& files, MessageStreams streams);

}  // namespace powconv
