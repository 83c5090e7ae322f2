/*
 * Compares two data files value by value and prints one line for each difference found, or a
 * single line saying that they agree. RunDiff reads each file into its own store with RunFileJob,
 * whose outcome tells the structure, and goes on to ValueDifferences only when neither file
 * failed. Differences gathers the lines. The exit status carries the result even when quiet keeps
 * the lines away.
 */
#include "cli/value_diff.h"

#include <cstdint>

#include "cli/checked_output.h"
#include "cli/file_job.h"
#include "cli/messages.h"
#include "textio/quoted_text.h"
#include "textio/shortest_text.h"

namespace powconv {

namespace {

std::string Shown(float value) { return std::string(ShortestSingleText(value).view()); }
std::string Shown(std::int16_t value) { return std::to_string(value); }
std::string Shown(const std::string& text) { return QuotedText(text); }

// By value: the new structure writes both zeros as 0, so -0 and 0 must be the same. The reader
// stores no value that is not a number.
bool Same(float a, float b) { return a == b; }
bool Same(std::int16_t a, std::int16_t b) { return a == b; }
bool Same(const std::string& a, const std::string& b) { return a == b; }

class Differences {
 public:
  template <typename Value>
  void Compare(const std::string& where, const Value& a, const Value& b) {
    // Gives, for example, "record 3, IntField2: 5 | 7", with the first file's value on the left.
    // The overloads of Same and Shown are chosen by the field's type.
    if (!Same(a, b)) lines_.push_back(where + ": " + Shown(a) + " | " + Shown(b));
  }
  // Moves the lines out, so it has to come last.
  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

const ConversionRecord& Record(const RecordStore& store, int row) {
  return (*store.Records)[static_cast<std::size_t>(row)];
}

}  // namespace

std::vector<std::string> ValueDifferences(const ShownFile& a, const ShownFile& b) {
  // An old file holds only the six numbers of each record, so the header, cable factors and block
  // locations are compared only when both files have them.
  const bool both_new = a.structure == FileStructure::kNew && b.structure == FileStructure::kNew;
  Differences differences;
  if (both_new) {
    differences.Compare("HeaderValue", a.store.HeaderValue, b.store.HeaderValue);
    for (int row = 1; row <= kCableRowCount; ++row) {
      const auto index = static_cast<std::size_t>(row);
      differences.Compare("cable " + std::to_string(row) + ", CableFactor",
                          a.store.Cables[index].CableFactor, b.store.Cables[index].CableFactor);
    }
  }
  for (int row = 1; row <= kRecordCount; ++row) {
    const ConversionRecord& x = Record(a.store, row);
    const ConversionRecord& y = Record(b.store, row);
    const std::string where = "record " + std::to_string(row) + ", ";
    differences.Compare(where + "IntField1", x.IntField1, y.IntField1);
    differences.Compare(where + "IntField2", x.IntField2, y.IntField2);
    differences.Compare(where + "IntField3", x.IntField3, y.IntField3);
    differences.Compare(where + "IntField4", x.IntField4, y.IntField4);
    differences.Compare(where + "RealField1", x.RealField1, y.RealField1);
    differences.Compare(where + "RealField2", x.RealField2, y.RealField2);
    if (both_new) differences.Compare(where + "BlockLocation", x.BlockLocation, y.BlockLocation);
  }
  return differences.Take();
}

std::string SameValuesLine() { return "same values: " + std::to_string(kRecordCount) + " records"; }

int RunDiff(const CommandLine& line, FileSystem& files, MessageStreams streams) {
  const bool quiet = line.options.quiet;
  JobContext context;
  RecordStore stores[2] = {MakeStartedRecordStore(), MakeStartedRecordStore()};
  FileStructure structures[2] = {};
  bool trouble = false;
  // Both files are read even when the first fails, so that one run reports the trouble of both.
  for (std::size_t index = 0; index < 2; ++index) {
    const FileJob job =
        RunFileJob(line.kind, line.options, line.files[index], files, stores[index], context);
    if (!quiet) {
      for (const std::string& warning : job.warnings) WriteLine(streams.errors, warning);
    }
    // Failures are written even with quiet, which here holds back only the warnings and the
    // results.
    if (job.out_of_memory) {
      PrintOutOfMemoryLine(streams.errors, job, line.files[index]);
    } else if (job.failure_line) {
      WriteLine(streams.errors, *job.failure_line);
    }
    trouble = trouble || job.outcome == FileOutcome::kFailed;
    // A failed file is marked old here too, but the return after the loop comes before that is
    // used.
    structures[index] =
        job.outcome == FileOutcome::kAlreadyNew ? FileStructure::kNew : FileStructure::kOld;
  }
  if (trouble) return kDiffTroubleStatus;
  const std::vector<std::string> differences = ValueDifferences(
      {line.files[0], structures[0], stores[0]}, {line.files[1], structures[1], stores[1]});
  if (!quiet) {
    std::string text;
    for (const std::string& difference : differences) text += difference + '\n';
    if (differences.empty()) text = SameValuesLine() + '\n';
    CheckedOutput output(streams.output);
    // Results that could not be written count as trouble, so without quiet the status for same or
    // different values is returned only once the text was accepted. With quiet nothing is written
    // and only the status tells.
    if (!output.Write(text)) {
      WriteLine(streams.errors, WriteErrorLine(output.FailureWords()));
      return kDiffTroubleStatus;
    }
  }
  return differences.empty() ? kSameValuesStatus : kDifferentValuesStatus;
}

}  // namespace powconv
