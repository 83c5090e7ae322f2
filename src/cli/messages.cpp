#include "cli/messages.h"

#include "platform/name_walk.h"
#include "platform/replacement.h"
#include "textio/number_text.h"
#include "textio/quoted_text.h"

namespace powconv {

namespace {

constexpr std::size_t kShownFieldCharacters = 20;

std::string FileCount(int count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::string SummaryTail(const RunTally& tally) {
  return ", " + std::to_string(tally.failed) + " failed, " + std::to_string(tally.already_new) +
         " already in the new structure";
}

// "powconv: FILE: ", the start of every line about one file.
std::string AboutFile(std::string_view file) { return "powconv: " + QuotedText(file) + ": "; }

// The first `count` characters of `text`: a byte that continues a UTF-8 sequence belongs to the
// character before it, so that no character is cut in two.
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool continues = (static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u;
    if (!continues && seen++ == count) return text.substr(0, at);
  }
  return text;
}

// The number text without its sign blank and trailing blank: "12", "-3", ".5".
std::string PlainNumberText(const Extended& value) {
  const NumberText number = FormatNumber(value);
  std::string_view text = number.view();
  if (text.front() == ' ') text.remove_prefix(1);
  if (text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string FailureLine(std::string_view file, const Failure& failure,
                        const std::optional<ReadPosition>& where) {
  std::string line = AboutFile(file);
  const std::string& words = failure.host_message();
  // A file changed meanwhile is left as it is, not failed by a code of its own, and a folder
  // that is not there says so plainly; a refused link says what the rule refused.
  if (words == kChangedMeanwhile || words == kNoSuchFolder || words == kNotAFolder) {
    return line.append(words);
  }
  const bool own_words = words == kLinkRefusal;
  line.append(own_words ? words : std::string(CodeMeaning(failure.code())));
  line.append(" (error ").append(std::to_string(failure.code())).append(")");
  if (where) {
    line.append(" at record ").append(std::to_string(where->record));
    line.append(", field ").append(std::to_string(where->field));
  }
  if (!words.empty() && !own_words) line.append(": ").append(words);
  return line;
}

std::string LeftAsItIsLine(std::string_view file) {
  return AboutFile(file) + "already in the new structure, left as it is";
}

std::string ConvertingLine(std::string_view file) {
  return "powconv: converting " + QuotedText(file);
}

std::string CheckedLine(std::string_view file, bool already_new) {
  return QuotedText(file) + (already_new ? ": already in the new structure" : ": ok");
}

std::string WarningLine(std::string_view file, std::string_view warning) {
  return AboutFile(file).append(warning);
}

std::string FieldWarning(const ReadPosition& where, std::string_view text,
                         const std::optional<Extended>& stored) {
  std::string warning =
      "record " + std::to_string(where.record) + ", field " + std::to_string(where.field) + ": ";
  if (text.empty()) {
    warning += "empty field";
  } else {
    warning += QuotedText(FirstCharacters(text, kShownFieldCharacters), true) + " is not a number";
  }
  if (stored) warning += ", stored as " + PlainNumberText(*stored);
  return warning;
}

std::string StrictFailureLine(std::string_view file, int warning_count) {
  return AboutFile(file) + "failed under --strict with " + std::to_string(warning_count) +
         (warning_count == 1 ? " warning" : " warnings");
}

std::string WriteErrorLine(std::string_view host_words) {
  return "powconv: write error: " + std::string(host_words);
}

std::string ConvertSummaryLine(const RunTally& tally) {
  return "converted " + FileCount(tally.done) + SummaryTail(tally);
}

std::string CheckSummaryLine(const RunTally& tally) {
  return FileCount(tally.done) + " ok" + SummaryTail(tally);
}

}  // namespace powconv
