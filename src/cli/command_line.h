// The arguments of the batch command line: which command runs, on which files, with which
// options.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/show_text.h"
#include "files/host_names.h"

namespace powconv {

// The path that stands for standard input as FILE and for standard output as NEW.
inline constexpr const char* kStandardStream = "-";

enum class CommandKind { kConvert, kCheck, kShow, kDiff, kHelp, kVersion };

// The options of convert; check takes quiet and lenient, diff quiet, show its own.
struct ConvertOptions {
  bool force = false;      // -f: convert files already in the new structure too
  bool keep_date = false;  // -k: the new file keeps the access and modification times of FILE
  bool quiet = false;      // -q: no summary, progress, notices or "ok" lines; problems shown
  bool verbose = false;    // -v: a line for each file
  // --lenient: a file with warnings converts as the reading rules read it (by default, and with
  // --strict, it is not converted)
  bool lenient = false;
  bool backup = false;  // -b, or -S: keep each replaced file under its name and the suffix
  std::string backup_suffix = "~";
  std::optional<std::string> output_file;       // -o NEW
  std::optional<std::string> output_directory;  // -d DIR
  ShowOptions show;                             // --format, --cables, --no-pager
};

struct CommandLine {
  CommandKind kind = CommandKind::kHelp;
  ConvertOptions options;
  std::vector<std::string> files;
};

// A command line that cannot be run; what() is the reason, without the program name, with any
// text from the arguments quoted.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name (at least one): the command, then its options and
// FILEs in any order, GNU style. `separators` are the host's folder separators
// (FileSystem::Separators). The backup suffix defaults to SIMPLE_BACKUP_SUFFIX from `environment`
// when that is set to a name without separators. Throws UsageError for an unknown command,
// an option the command does not take or without its value, an ambiguous abbreviation (naming
// the options it begins), no FILE,
// -o with several files, -o together with -d, -d with two FILEs of the same last name, a
// suffix that is empty or holds a separator, a --format other than table, csv and json, --cables
// without --format=csv, or a diff of other than two FILEs or of standard input twice.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const Environment& environment, std::string_view separators);

// The text that -h and --help print: at most 80 columns.
std::string UsageText();

// The text that -V and --version print, in the GNU tools' form: version, copyright, licence.
std::string VersionText();

}  // namespace powconv
