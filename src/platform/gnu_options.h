// Command-line options read the GNU way, by getopt_long: options and operands in any order,
// unambiguous abbreviations of long options, grouped short options, attached values
// (-oNEW, --output=NEW) and "--" ending the options.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace powconv {

// One option a command takes.
struct GnuOption {
  const char* long_name;  // without the leading "--"
  char short_name;        // 0 for a long option alone
  bool takes_value;
  int meaning;  // what the option stands for (0 or more); two spellings of one option share it
};

struct GnuArguments {
  struct Given {
    int meaning;
    std::string value;  // empty for an option without a value
  };
  std::vector<Given> options;  // in the order given
  std::vector<std::string> operands;
};

// An argument that the options do not allow: which fault, and the option as the user wrote it
// ("--frobnicate", "--s", "-o"; a long option without its value), which may hold any byte.
class OptionError : public std::runtime_error {
 public:
  enum class Fault { kUnknown, kAmbiguous, kNeedsValue, kTakesNoValue };

  OptionError(Fault fault, std::string option, std::vector<std::string> candidates = {})
      : std::runtime_error("option not allowed"),
        fault_(fault),
        option_(std::move(option)),
        candidates_(std::move(candidates)) {}

  Fault fault() const { return fault_; }
  const std::string& option() const { return option_; }
  // For kAmbiguous: the long options the abbreviation begins, "--strict", "--suffix", in the
  // order the command lists them.
  const std::vector<std::string>& candidates() const { return candidates_; }

 private:
  Fault fault_;
  std::string option_;
  std::vector<std::string> candidates_;
};

// Reads `arguments` after the first one (the command), which stays unread. Throws OptionError
// for the first argument the options do not allow.
GnuArguments ReadGnuOptions(const std::vector<std::string>& arguments,
                            std::span<const GnuOption> options);

}  // namespace powconv
