// What `powconv show` prints of a file's stored values: a table for reading, CSV for
// spreadsheets, JSON for scripts. Integers as they are, reals by their shortest text, so that
// every value comes back exactly from what is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "datafiles/record_store.h"

namespace powconv {

// Which structure a file was read as.
enum class FileStructure : std::uint8_t { kOld, kNew };

enum class ShowFormat : std::uint8_t { kTable, kCsv, kJson };

struct ShowOptions {
  ShowFormat format = ShowFormat::kTable;
  bool cables = false;    // --cables: CSV of the cable table instead of the records
  bool no_pager = false;  // --no-pager
};

// One file's values as read: for the old structure only the six numbers of each record count;
// the new structure adds HeaderValue, the cable factors and the block locations.
struct ShownFile {
  std::string_view name;  // as the user gave it; printed by the one quoting rule
  FileStructure structure = FileStructure::kOld;
  const RecordStore& store;
};

// The text of one file in `options`' format. `several` is true when more than one FILE is shown:
// CSV rows then begin with the file's name. Table: a heading with the name and structure (and
// for the new structure the header value and the cable table), then a line per record, every
// line at most 80 columns. CSV (RFC 4180, CR LF): rows "record,int1,int2,int3,int4,real1,real2"
// and ",block" for the new structure, or with --cables "cable,name,factor" (none for the old
// structure). JSON: one object with name, structure, header and cables (new structure) and the
// records.
std::string ShowText(const ShownFile& file, const ShowOptions& options, bool several);

// What stands around and between the texts of the files shown, in their order: the CSV header
// row once, before the first; a blank line between tables; the brackets and commas of a JSON
// array when there are several files.
class ShowFraming {
 public:
  ShowFraming(const ShowOptions& options, std::size_t file_count);

  // What goes before the text of the next file, read as `structure`.
  std::string Before(FileStructure structure);
  // What goes after the last one; empty when no file was shown.
  std::string End() const;

 private:
  ShowOptions options_;
  bool several_;
  bool first_ = true;
};

}  // namespace powconv
