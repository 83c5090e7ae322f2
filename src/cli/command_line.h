// The arguments of the batch command line: which command runs, on which files, with which
// options.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace powconv {

// The path that stands for standard input as FILE and for standard output as NEW.
inline constexpr const char* kStandardStream = "-";

enum class CommandKind { kConvert, kCheck, kHelp, kVersion };

struct ConvertOptions {
  bool force = false;      // -f: convert files already in the new structure too
  bool keep_date = false;  // -k: the new file keeps the modification time of FILE
  bool quiet = false;      // -q: no summary, no progress and no notices; errors still shown
  std::optional<std::string> output_file;       // -o NEW
  std::optional<std::string> output_directory;  // -d DIR
};

struct CommandLine {
  CommandKind kind = CommandKind::kHelp;
  ConvertOptions options;
  std::vector<std::string> files;
};

// A command line that cannot be run; what() is the reason, without the program name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name (at least one). Throws UsageError for an unknown
// command or option, an option without its value, no FILE, -o with several files, -o together
// with -d, or -d with two FILEs of the same last name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text that -h and --help print.
std::string UsageText();

}  // namespace powconv
