// The writer of the new structure (2.1): HeaderValue, the nine cable factors and the 255 records
// with their block location, 265 lines ended by CR LF, byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "datafiles/record_store.h"
#include "files/file_system.h"
#include "textio/print.h"

namespace powconv {

class ChannelTable;

// Writes the 265 lines to `target`, one print call per item, under steps 1206, 1207 and 1210.
void WriteNewStructure(const RecordStore& store, PrintTarget& target);

// The whole new file in memory, for writing it in a single call without a copy.
BufferPrintTarget NewStructureBuffer(const RecordStore& store);

// The whole new file as one text.
std::string NewStructureText(const RecordStore& store);

// The first line of every new file: the HeaderValue and its line end.
std::string NewStructureFirstLine(const RecordStore& store);

// The dialogue's saving, steps 1205 to 1220: opens `data_file_name` as channel 1 of `channels`
// for output, writes the lines and closes all channels. A failed write leaves channel 1 open; a new
// file that cannot replace its target at the close raises that failure's code under step 1220. With
// `file_read` (the name kept), the name must lead to that file at step 1205 (else 75, nothing
// written) and still to the file found there at step 1220 (else 75, nothing replaced).
void WriteNewDataFile(ChannelTable& channels, const RecordStore& store,
                      std::string_view data_file_name,
                      const std::optional<FileInfo>& file_read = std::nullopt);

}  // namespace powconv
