/*
 * Builds the texts of the command line's messages and returns them as strings; nothing here writes
 * to a stream or keeps state between calls. The functions for whole lines add the quoted file name
 * or the run's counts, and leave the line end to whoever writes them. Causes and warnings are
 * fragments without a file name, so that the same words can stand in a warning line or as the
 * reason a file was not converted.
 */
#include "cli/messages.h"

#include "platform/name_walk.h"
#include "platform/replacement.h"
#include "textio/number_text.h"
#include "textio/quoted_text.h"

namespace powconv {

namespace {

// Counted in characters, not bytes; nothing added here marks that a longer field was cut.
constexpr std::size_t kShownFieldCharacters = 20;

std::string FileCount(int count) { return CountOf(count, " file", " files"); }

// Empty at zero, and otherwise begins with its own blank, so it can follow the count of files done
// directly.
std::string WithWarnings(const RunTally& tally) {
  return tally.with_warnings > 0 ? " (" + std::to_string(tally.with_warnings) + " with warnings)"
                                 : "";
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
  // The cut falls before the byte that begins character `count` + 1. For "é1" and a count of 1,
  // the bytes are C3 A9 31: C3 makes `seen` 1, A9 is passed over uncounted, and 31 ends the result
  // after two bytes.
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool continues = (static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u;
    if (!continues && seen++ == count) return text.substr(0, at);
  }
  return text;
}

// The number text without its sign blank and trailing blank: "12", "-3", ".5".
std::string PlainNumberText(const Extended& value) {
  // The text must hold something besides blanks: front() and back() need a character to look at,
  // also once the sign blank is gone.
  const NumberText number = FormatNumber(value);
  std::string_view text = number.view();
  if (text.front() == ' ') text.remove_prefix(1);
  if (text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string FailureLine(std::string_view file, const Failure& failure,
                        const std::optional<ReadPosition>& where, std::string_view cause) {
  std::string line = AboutFile(file);
  std::string_view words = failure.host_message();
  // A file changed meanwhile is left as it is, not failed by a code of its own, and a folder
  // where none or none other is wanted says so plainly; a refused link says what the rule
  // refused, a read-only file what to do.
  if (words == kChangedMeanwhile || words == kNoSuchFolder || words == kNotAFolder ||
      words == kIsAFolder) {
    // These lines carry no error number, position or `cause`.
    return line.append(words);
  }
  std::string_view meaning = CodeMeaning(failure.code());
  if (words == kLinkRefusal) {
    meaning = words;
    words = {};
  } else if (words == kReadOnlyFile) {
    meaning = "read-only";
    words = "make it writable to convert it";
  }
  line.append(meaning).append(" (error ").append(std::to_string(failure.code())).append(")");
  if (where) {
    line.append(" at record ").append(std::to_string(where->record));
    line.append(", field ").append(std::to_string(where->field));
  }
  // The failure's own words win over `cause`, which fills in only when there are none; a refused
  // link has moved its words into `meaning`, so `cause` may still follow it.
  if (words.empty()) words = cause;
  if (!words.empty()) line.append(": ").append(words);
  return line;
}

// The same text can fail in one field and fit in another: 40000 is too large for field 4, but
// field 5 is a real.
std::string OverflowCause(std::string_view text, int field) {
  return QuotedText(FirstCharacters(text, kShownFieldCharacters), true) +
         (field <= 4 ? " does not fit a 16-bit field" : " does not fit a 32-bit real field");
}

std::string EndMarkCause(std::uint64_t byte) {
  return "end-of-file mark (1Ah) at byte " + std::to_string(byte);
}

// `byte` counts from 1: text found at offset 102 is told as byte 103.
std::string TextAfterRecordsWarning(std::uint64_t byte) {
  return "text after field 1,530 is ignored, from byte " + std::to_string(byte);
}

std::string NotConvertedLine(std::string_view file, const FirstWarning& reason, int warning_count) {
  std::string line = AboutFile(file) + "not converted: " + reason.text;
  // A reason shared by several fields tells their number instead of the total: with 3 such fields
  // and 4 warnings in all, the line says "(3 such fields)". The total is told only for a reason
  // that stands alone, and it includes that reason.
  if (reason.alike > 1) {
    line += " (" + std::to_string(reason.alike) + " such fields)";
  } else if (warning_count > 1) {
    line += " (" + CountOf(warning_count, " warning", " warnings") + ")";
  }
  return line + "; --lenient converts it as the reading rules read it";
}

std::string LeftAsItIsLine(std::string_view file) {
  return AboutFile(file) + "already in the new structure, left as it is";
}

std::string ConvertingLine(std::string_view file) {
  return "powconv: converting " + QuotedText(file);
}

std::string CheckedLine(std::string_view file, bool already_new, int warning_count) {
  // Tested first, so a file in the new structure is reported so whatever `warning_count` holds.
  if (already_new) return QuotedText(file) + ": already in the new structure";
  if (warning_count == 0) return QuotedText(file) + ": ok";
  return QuotedText(file) + ": ok, " + CountOf(warning_count, " warning", " warnings");
}

std::string WouldNotConvertLine(std::string_view file, const FirstWarning& reason,
                                int warning_count) {
  return QuotedText(file) + ": would not convert: " + reason.text + " (" +
         CountOf(warning_count, " warning", " warnings") + ")";
}

std::string WarningLine(std::string_view file, std::string_view warning) {
  return AboutFile(file).append(warning);
}

// Without `stored` the warning ends after the fault, as for a value that did not fit or a file
// that is not converted. With it, "12abc" read as 12 gives "'12abc' is not a number, stored as
// 12".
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

// Both wordings bring their own leading blank, and only 1 takes `one`: "0 files", "1 file", "2
// files".
std::string CountOf(int count, std::string_view one, std::string_view more) {
  return std::to_string(count) + std::string(count == 1 ? one : more);
}

std::string WriteErrorLine(std::string_view host_words) {
  return "powconv: write error: " + std::string(host_words);
}

// With 3 done, 1 of them with warnings, none failed and 2 already new: "converted 3 files (1 with
// warnings), 0 failed, 2 already in the new structure".
std::string ConvertSummaryLine(const RunTally& tally) {
  return "converted " + FileCount(tally.done) + WithWarnings(tally) + SummaryTail(tally);
}

std::string CheckSummaryLine(const RunTally& tally, bool lenient) {
  std::string line = FileCount(tally.done) + " ok" + WithWarnings(tally);
  // A lenient run leaves this count out, since warnings then do not keep a file from being
  // converted.
  if (!lenient) line += ", " + std::to_string(tally.refused) + " would not convert";
  return line + SummaryTail(tally);
}

}  // namespace powconv
