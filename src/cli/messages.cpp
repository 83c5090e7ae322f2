#include "cli/messages.h"

namespace powconv {

namespace {

std::string FileCount(int count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::string SummaryTail(const RunTally& tally) {
  return ", " + std::to_string(tally.failed) + " failed, " + std::to_string(tally.already_new) +
         " already in the new structure";
}

}  // namespace

std::string FailureLine(std::string_view file, const Failure& failure,
                        const std::optional<ReadPosition>& where) {
  std::string line = "powconv: ";
  line.append(file).append(": ").append(CodeMeaning(failure.code()));
  line.append(" (error ").append(std::to_string(failure.code())).append(")");
  if (where) {
    line.append(" at record ").append(std::to_string(where->record));
    line.append(", field ").append(std::to_string(where->field));
  }
  if (!failure.host_message().empty()) line.append(": ").append(failure.host_message());
  return line;
}

std::string LeftAsItIsLine(std::string_view file) {
  std::string line = "powconv: ";
  line.append(file).append(": already in the new structure, left as it is");
  return line;
}

std::string CheckedLine(std::string_view file, bool already_new) {
  std::string line{file};
  line.append(already_new ? ": already in the new structure" : ": ok");
  return line;
}

std::string ConvertSummaryLine(const RunTally& tally) {
  return "converted " + FileCount(tally.done) + SummaryTail(tally);
}

std::string CheckSummaryLine(const RunTally& tally) {
  return FileCount(tally.done) + " ok" + SummaryTail(tally);
}

}  // namespace powconv
