// The directory listing the dialogue shows before it asks for a file name: the matching names in
// 18-column cells, as many to a row as fit, then the free space of the drive searched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/file_system.h"
#include "files/host_names.h"

namespace powconv {

class Console;

inline constexpr int kListingEntryWidth = 18;

// The pattern searched: `pattern` cut to its first 255 characters, with "*.*" appended when it
// ends in a colon or a separator ("B:" searches "B:*.*", "DATA/" "DATA/*.*").
std::string CompleteSearchPattern(std::string_view pattern);

// The 18-column cell of one entry: the name up to its first point in 8 columns, the point and up
// to 3 characters after it (to the end or the next point) in 4, then "<DIR> " or 6 blanks. The
// listing names every entry by its 8.3 name, which fits; any other name is cut to those columns:
// "LONGFILENAME.HTML" shows as "LONGFILE.HTM", "A.TAR.GZ" as "A       .TAR".
std::string ListingEntry(const DirectoryEntry& entry);

// Lists the entries matching `pattern` (completed as above) on the console: a NewLine, the cells
// of what HostNames::Search finds (8.3 names matched by 8.3 patterns, in the file system's
// order), a NewLine, then " <count> Bytes free" and a NewLine. The free space is that of the
// pattern's drive ("B:..." or "b:...": drive B), else of the current drive; when it cannot be
// had the line shows " 0 Bytes free". Raises 53 when nothing matches, 76 for a drive or folder
// that does not exist, and the code of any other failure of the search, with nothing written but
// the first NewLine: the folder is listed whole before the first cell, since its aliases depend
// on all its names.
void ListFiles(Console& console, FileSystem& files, const HostNames& names,
               std::string_view pattern);

}  // namespace powconv
