/*
 * Turns the argument list into a checked CommandLine, or throws UsageError with the words to
 * print. The first word picks an option table, and ReadOptions reads the list against it. A help
 * or version option ends the work there; otherwise Apply folds the options into the line in the
 * order given, and Validate then checks the result. Rules on a single value belong to Apply, rules
 * on combinations and on the FILEs to Validate. The tables are constant, and no state is kept
 * between calls.
 */
#include "cli/command_line.h"

#include <array>
#include <set>
#include <string_view>

#include "cli/gnu_options.h"
#include "files/file_system.h"
#include "textio/quoted_text.h"

namespace powconv {

namespace {

// Shared by the tables below, so Apply handles an option without asking which command it came
// from; the command's table alone decides what is accepted. A new option needs a value here, a
// table entry, a case in Apply and a line in UsageText. Without the case, Apply's default drops it
// silently.
enum Meaning : int {
  kForce,
  kKeepDate,
  kQuiet,
  kVerbose,
  kStrict,
  kLenient,
  kOutput,
  kDirectory,
  kBackup,
  kSuffix,
  kFormat,
  kCables,
  kNoPager,
  kHelpOption,
  kVersionOption,
};

// Each entry holds the long name, the short letter (0 for none), whether a value follows, and the
// meaning. The array size must match the entries: a larger number compiles but leaves nameless,
// zero-filled entries at the end. Both spellings of keep-date share one meaning, so Apply needs
// one case for them.
constexpr std::array<GnuOption, 13> kConvertOptions = {{
    {"force", 'f', false, kForce},
    {"keep-date", 'k', false, kKeepDate},
    {"keepdate", 0, false, kKeepDate},  // dos2unix's spelling
    {"quiet", 'q', false, kQuiet},
    {"verbose", 'v', false, kVerbose},
    {"strict", 0, false, kStrict},
    {"lenient", 0, false, kLenient},
    {"output", 'o', true, kOutput},
    {"directory", 'd', true, kDirectory},
    {"backup", 'b', false, kBackup},
    {"suffix", 'S', true, kSuffix},
    {"help", 'h', false, kHelpOption},
    {"version", 'V', false, kVersionOption},
}};

// An option absent here is refused rather than ignored: `check -f` ends as an unknown option.
constexpr std::array<GnuOption, 5> kCheckOptions = {{
    {"quiet", 'q', false, kQuiet},
    {"strict", 0, false, kStrict},
    {"lenient", 0, false, kLenient},
    {"help", 'h', false, kHelpOption},
    {"version", 'V', false, kVersionOption},
}};

// The options of show itself have no short letters; only --format takes a value, which FormatNamed
// checks later.
constexpr std::array<GnuOption, 5> kShowOptions = {{
    {"format", 0, true, kFormat},
    {"cables", 0, false, kCables},
    {"no-pager", 0, false, kNoPager},
    {"help", 'h', false, kHelpOption},
    {"version", 'V', false, kVersionOption},
}};

constexpr std::array<GnuOption, 3> kDiffOptions = {{
    {"quiet", 'q', false, kQuiet},
    {"help", 'h', false, kHelpOption},
    {"version", 'V', false, kVersionOption},
}};

// Used when the first word is an option instead of a command.
constexpr std::array<GnuOption, 2> kProgramOptions = {{
    {"help", 'h', false, kHelpOption},
    {"version", 'V', false, kVersionOption},
}};

std::string Quoted(std::string_view text) { return QuotedText(text, true); }

// Words the reader's fault for the user. For example, `convert --ver` fits both verbose and
// version, so it is ambiguous and the candidates are listed.
UsageError UsageErrorFor(const OptionError& error) {
  const std::string option = Quoted(error.option());
  switch (error.fault()) {
    case OptionError::Fault::kAmbiguous: {
      std::string line = "option " + option + " is ambiguous; possibilities:";
      for (const std::string& candidate : error.candidates()) line += " " + Quoted(candidate);
      return UsageError(line);
    }
    case OptionError::Fault::kNeedsValue:
      return UsageError("option " + option + " needs a value");
    case OptionError::Fault::kTakesNoValue:
      return UsageError("option " + option + " takes no value");
    // Leaves the switch for the message below, where a Fault value added without a case of its own
    // would end too.
    case OptionError::Fault::kUnknown:
      break;
  }
  return UsageError("unknown option " + option);
}

// The caller of ParseCommandLine turns UsageError alone into a usage line with status 2, so an
// OptionError must not leave this file as it is.
GnuArguments ReadOptions(const std::vector<std::string>& arguments,
                         std::span<const GnuOption> options) {
  try {
    return ReadGnuOptions(arguments, options);
  } catch (const OptionError& error) {
    throw UsageErrorFor(error);
  }
}

// The suffix GNU's simple backups use: SIMPLE_BACKUP_SUFFIX when it is a usable one (no folder
// separator of the host), else "~".
std::string DefaultBackupSuffix(const Environment& environment, std::string_view separators) {
  // An empty value, or one with a separator, is passed over without a word, whereas -S refuses the
  // same value with an error. The variable only names the suffix; it does not turn backups on.
  const std::optional<std::string> suffix = environment.Get("SIMPLE_BACKUP_SUFFIX");
  if (suffix && !suffix->empty() && suffix->find_first_of(separators) == std::string::npos) {
    return *suffix;
  }
  return "~";
}

// Catches a value that was given but is empty, as in `--output=`; a value left out altogether is
// OptionError's kNeedsValue. `option` is the short spelling, which the message shows even when the
// long one was typed.
std::string NonEmptyValue(const GnuArguments::Given& given, const char* option) {
  if (given.value.empty()) {
    throw UsageError(std::string("option '") + option + "' needs a non-empty value");
  }
  return given.value;
}

// Names must match exactly: `--format=js` and `--format=CSV` both fail, though long option names
// may be abbreviated. An empty value ends in the same error, so Apply needs no NonEmptyValue for
// it.
ShowFormat FormatNamed(const std::string& name) {
  if (name == "table") return ShowFormat::kTable;
  if (name == "csv") return ShowFormat::kCsv;
  if (name == "json") return ShowFormat::kJson;
  throw UsageError("unknown format " + Quoted(name) + "; possibilities: 'table' 'csv' 'json'");
}

// A suffix holding one of the host's folder `separators` would put the backup in another folder.
void RefuseSeparatorIn(const std::string& suffix, std::string_view separators) {
  if (const std::size_t at = suffix.find_first_of(separators); at != std::string::npos) {
    throw UsageError("the backup suffix " + Quoted(suffix) + " holds a '" + suffix[at] + "'");
  }
}

// Applies one option; the later of -q and -v wins, as each turns the other off, and so does the
// later of --strict and --lenient.
void Apply(const GnuArguments::Given& given, std::string_view separators, CommandLine& line) {
  ConvertOptions& options = line.options;
  switch (given.meaning) {
    case kForce:
      options.force = true;
      break;
    case kKeepDate:
      options.keep_date = true;
      break;
    case kQuiet:
      options.quiet = true;
      options.verbose = false;
      break;
    case kVerbose:
      options.verbose = true;
      options.quiet = false;
      break;
    case kStrict:
      options.lenient = false;
      break;
    case kLenient:
      options.lenient = true;
      break;
    case kOutput:
      options.output_file = NonEmptyValue(given, "-o");
      break;
    case kDirectory:
      options.output_directory = NonEmptyValue(given, "-d");
      break;
    case kSuffix:
      options.backup_suffix = NonEmptyValue(given, "-S");
      RefuseSeparatorIn(options.backup_suffix, separators);
      [[fallthrough]];  // a suffix asks for backups by itself
    case kBackup:
      options.backup = true;
      break;
    case kFormat:
      options.show.format = FormatNamed(given.value);
      break;
    case kCables:
      options.show.cables = true;
      break;
    case kNoPager:
      options.show.no_pager = true;
      break;
    // The help and version meanings do not get this far, as ReadCommand returns on them before
    // applying options.
    default:
      break;
  }
}

// With -d each FILE is written under its own last name, so two FILEs of one name would leave
// only the second conversion.
void RefuseSharedOutputNames(const std::vector<std::string>& files, const std::string& directory,
                             std::string_view separators) {
  // A file listed twice is refused as well, since its second name is already in the set. For
  // example, with `-d out a/X.POW b/X.POW` both names reduce to X.POW, and the second insert
  // fails.
  std::set<std::string_view> names;
  for (const std::string& file : files) {
    const std::string_view name = LeafOf(file, separators);
    if (!names.insert(name).second) {
      throw UsageError("two FILEs named " + Quoted(name) + " would both be written into " +
                       Quoted(directory));
    }
  }
}

// Runs once all options are applied, so their order does not matter: --cables may stand before
// --format=csv. The first broken rule is the one reported, so `convert -o a -d b` without a FILE
// says only that no FILE was given.
void Validate(const CommandLine& line, std::string_view separators) {
  if (line.files.empty()) throw UsageError("no FILE given");
  if (line.options.output_file && line.options.output_directory) {
    throw UsageError("-o and -d cannot be used together");
  }
  if (line.options.output_file && line.files.size() > 1) {
    throw UsageError("-o takes exactly one FILE");
  }
  if (line.options.output_directory) {
    RefuseSharedOutputNames(line.files, *line.options.output_directory, separators);
  }
  // Giving --cables alone fails too, because the format is then still the default table.
  if (line.options.show.cables && line.options.show.format != ShowFormat::kCsv) {
    throw UsageError("--cables needs --format=csv");
  }
  if (line.kind == CommandKind::kDiff) {
    // The count must be checked first, as the next test indexes both files.
    if (line.files.size() != 2) throw UsageError("diff takes two FILEs");
    if (line.files[0] == kStandardStream && line.files[1] == kStandardStream) {
      throw UsageError("standard input cannot be both FILEs");
    }
  }
}

// --help or --version among the options answers alone, whatever else stands there.
std::optional<CommandKind> Question(const GnuArguments& read) {
  // The first of the two in the order given wins: `--version --help` shows the version.
  for (const GnuArguments::Given& given : read.options) {
    if (given.meaning == kHelpOption) return CommandKind::kHelp;
    if (given.meaning == kVersionOption) return CommandKind::kVersion;
  }
  return std::nullopt;
}

CommandLine ReadCommand(CommandKind kind, const std::vector<std::string>& arguments,
                        std::span<const GnuOption> options, const Environment& environment,
                        std::string_view separators) {
  const GnuArguments read = ReadOptions(arguments, options);
  // Must come before Apply and Validate, so that `convert --help` answers without a FILE, and
  // `show --format=xml --help` answers in spite of the unknown format.
  if (const std::optional<CommandKind> question = Question(read)) return {*question, {}, {}};
  CommandLine line{kind, {}, read.operands};
  // Set before the options are applied, so that -S replaces it.
  line.options.backup_suffix = DefaultBackupSuffix(environment, separators);
  for (const GnuArguments::Given& given : read.options) Apply(given, separators, line);
  Validate(line, separators);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const Environment& environment, std::string_view separators) {
  // The list must not be empty: at(0) throws std::out_of_range, which is no usage error. Command
  // words are compared whole, so `conv` is unknown.
  const std::string& command = arguments.at(0);
  if (command == "convert") {
    return ReadCommand(CommandKind::kConvert, arguments, kConvertOptions, environment, separators);
  }
  if (command == "check") {
    return ReadCommand(CommandKind::kCheck, arguments, kCheckOptions, environment, separators);
  }
  if (command == "show") {
    return ReadCommand(CommandKind::kShow, arguments, kShowOptions, environment, separators);
  }
  if (command == "diff") {
    return ReadCommand(CommandKind::kDiff, arguments, kDiffOptions, environment, separators);
  }
  // A lone "-" begins like an option but names standard input, so it is refused here as a command.
  if (!command.starts_with("-") || command == kStandardStream) {
    throw UsageError("unknown command " + Quoted(command));
  }
  // The reader takes element 0 as the command's name, not as an option or operand. Here element 0
  // is itself an option, so a name is put before it; otherwise `powconv --help` would go unseen.
  std::vector<std::string> with_program_name{"powconv"};
  with_program_name.insert(with_program_name.end(), arguments.begin(), arguments.end());
  const GnuArguments read = ReadOptions(with_program_name, kProgramOptions);
  if (const std::optional<CommandKind> question = Question(read)) return {*question, {}, {}};
  // Names the first operand where there is one: `powconv -- convert` complains of 'convert', while
  // `powconv --` can only name the "--" itself.
  throw UsageError("unknown command " + Quoted(read.operands.empty() ? command : read.operands[0]));
}

// Kept in step with the option tables by hand. The text must not contain a closing parenthesis
// directly followed by a double quote, which would end the raw string.
std::string UsageText() {
  return R"(Usage: powconv                             run the interactive dialogue
  or:  powconv convert [OPTION]... FILE...  convert each old-structure FILE
  or:  powconv check [OPTION]... FILE...    report on each FILE; change nothing
  or:  powconv show [OPTION]... FILE...     print the values each FILE holds
  or:  powconv diff [-q] A B                compare the values of two files
  or:  powconv -h | --help                  show this help
  or:  powconv -V | --version               show the version and the licence

convert replaces each FILE by its new structure once that is whole, keeping its
mode, owner and group; symbolic links are followed and kept. A FILE with
warnings is not converted: fields that the reading rules read otherwise than
they are written (not plain numbers, empty fields), byte-order marks, UTF-16,
binary content, tabs, semicolons, lines of words, text after field 1,530.
A FILE already in the new structure is left as it is when its bytes are exact,
rewritten in its exact form when only line ends, blanks or number text differ,
and fails when damaged. A file named twice is converted once; replacing a file
splits its hard links.

Options of convert:
  -o, --output=NEW     write to NEW instead of replacing FILE ("-": stdout)
  -d, --directory=DIR  write each converted FILE into DIR under its own name
  -f, --force          convert a FILE already in the new structure again
                       (as the old structure, so --lenient for that FILE)
  -k, --keep-date      give the new file the access and modification times
                       of FILE
  -b, --backup         keep each replaced file under its name and a suffix
  -S, --suffix=SUFFIX  the backup suffix (implies -b); default "~", or the
                       value of SIMPLE_BACKUP_SUFFIX
  -v, --verbose        a line for each FILE
  -q, --quiet          no summary, progress line or notices; problems shown
      --lenient        convert a FILE with warnings as the reading rules
                       read it, showing the warnings
      --strict         the default: a FILE with warnings fails, left as it is

Options of check:
  -q, --quiet          only the files that fail or would not convert
      --lenient        a FILE with warnings is ok, as convert --lenient has it
      --strict         the default: a FILE with warnings would not convert

Options of show (files of either structure; at a terminal through PAGER, else
less -FRX):
      --format=FORMAT  table (the default, 80 columns), csv or json; reals as
                       the shortest text that reads back to the same binary32
      --cables         with --format=csv: the cable table instead of records
      --no-pager       print directly, also at a terminal
For example: powconv show --format=csv *.POW > values.csv

diff compares the stored values of A and B, of either structure, record by
record: "same values: 255 records", or one line per difference such as
"record 12, RealField1: 0.25 | 0.5". -q prints nothing. Its exit status is 0
for the same values, 1 for differences, 2 when a file does not read.
For example: powconv convert -o NEW.POW OLD.POW && powconv diff OLD.POW NEW.POW

"-" as FILE reads standard input; its new structure goes to standard output
unless -o says otherwise. Long options may be abbreviated; "--" ends options.

Exit status (but diff's): 0 when every FILE was converted, checked sound, shown
or already in the new structure; 1 when a FILE failed, would not convert, or
standard output could not be written; 2 for a usage error.
)";
}

std::string VersionText() {
  // POWCONV_VERSION must expand to a quoted string literal, as it is joined to its neighbours at
  // compile time.
  return "powconv " POWCONV_VERSION R"(
Copyright (C) 2026 the powconv authors
License MIT: <https://opensource.org/licenses/MIT>
There is NO WARRANTY, to the extent permitted by law.
)";
}

}  // namespace powconv
