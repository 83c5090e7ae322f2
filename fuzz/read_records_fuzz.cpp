// Feeds arbitrary bytes to the old-file reader and writes what it read: neither may crash, and a
// file that reads completely must give 265 lines ended by CR LF. The warnings about the bytes
// must be the same whether they look at every byte through a source between (Watch) or only
// at those that may matter (WatchWhole), from memory or through the batch's file source, and the
// records read with them as the reader's observer the same as those read with none, and as those
// read from a few bytes at a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/input_warnings.h"
#include "datafiles/new_data_file.h"
#include "datafiles/old_data_file.h"
#include "errors/failure.h"
#include "fakes/fake_file_system.h"
#include "files/name_walk.h"
#include "textio/byte_source.h"

namespace {

using namespace powconv;

enum class Watching : std::uint8_t { kNone, kNoneInPieces, kEveryByte, kWhole, kWholeFile };

// Hands out the bytes at most 15 at a time, so that no field is judged on the 16 bytes at once
// that the reader judges most fields on.
class PieceByteSource final : public ByteSource {
 public:
  explicit PieceByteSource(ByteSource& source) : source_(source) {}
  std::string_view Available() override { return source_.Available().substr(0, 15); }
  void Advance(std::size_t count) override { source_.Advance(count); }

 private:
  ByteSource& source_;
};

// The bytes as a file that ends in the first block, read through the batch's file source.
class FileOfBytes {
 public:
  explicit FileOfBytes(std::string_view bytes) {
    files_.AddFile("/f", std::string(bytes));
    HostStatus status;
    input_ = OpenWalkedForReading(files_, WalkHostPath(files_, "/f", status), status);
    source_.emplace(files_, input_.file.handle());
    if (!source_->EndsInFirstBlock()) std::abort();
  }
  FileByteSource& source() { return *source_; }

 private:
  FakeFileSystem files_;
  OpenedInput input_;
  std::optional<FileByteSource> source_;
};

// What one reading of the bytes gave: the new file's text, or the failure's code and position;
// and the warnings when watched.
struct Reading {
  bool failed = false;
  std::string outcome;
  std::vector<std::string> warnings;

  bool operator==(const Reading&) const = default;
};

Reading Read(std::string_view bytes, Watching watching) {
  static RecordStore store = MakeStartedRecordStore();
  ResetFailures();
  MemoryByteSource source(bytes);
  const std::size_t size = source.Available().size();
  std::optional<FileOfBytes> file;
  if (watching == Watching::kWholeFile) file.emplace(bytes);
  InputWarnings warnings;
  ReadPosition where;
  Reading reading;
  try {
    switch (watching) {
      case Watching::kNone:
        ReadRecords(store, source, &where);
        break;
      case Watching::kNoneInPieces: {
        PieceByteSource pieces(source);
        ReadRecords(store, pieces, &where);
        break;
      }
      case Watching::kEveryByte:
        ReadRecords(store, warnings.Watch(source), &where, &warnings);
        break;
      case Watching::kWhole:
        ReadRecords(store, warnings.WatchWhole(source), &where, &warnings);
        break;
      case Watching::kWholeFile:
        ReadRecords(store, warnings.WatchWhole(file->source()), &where, &warnings);
        break;
    }
    reading.outcome = NewStructureText(store);
  } catch (const Failure& failure) {
    reading.failed = true;
    reading.outcome = std::to_string(failure.code()) + " at " + std::to_string(where.record) + "." +
                      std::to_string(where.field);
  }
  if (file) {
    warnings.LookPastRecords(file->source(), file->source().Offset());
    reading.warnings = warnings.Lines("FILE");
  } else if (watching == Watching::kEveryByte || watching == Watching::kWhole) {
    warnings.LookPastRecords(source, size - source.Available().size());
    reading.warnings = warnings.Lines("FILE");
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Reading plain = Read(bytes, Watching::kNone);
  const Reading whole = Read(bytes, Watching::kWhole);
  if (whole != Read(bytes, Watching::kEveryByte) || whole != Read(bytes, Watching::kWholeFile) ||
      whole.outcome != plain.outcome ||
      Read(bytes, Watching::kNoneInPieces) != plain) {
    std::abort();
  }
  if (plain.failed) return 0;
  std::size_t lines = 0;
  for (std::size_t at = plain.outcome.find("\r\n"); at != std::string::npos;
       at = plain.outcome.find("\r\n", at + 2)) {
    ++lines;
  }
  if (lines != 265 || !plain.outcome.ends_with("\r\n")) std::abort();
  return 0;
}
