#include "cli/gnu_options.h"

#include <getopt.h>

#include <string_view>

namespace powconv {

namespace {

// getopt_long's value for an option without a short name: past every byte.
constexpr int kLongOnly = 256;

// What getopt_long returns for an option: the short name of its meaning, if one of its spellings
// has one, so that abbreviations shared by two spellings are no ambiguity.
int CodeOf(std::span<const GnuOption> options, int meaning) {
  for (const GnuOption& option : options) {
    if (option.meaning == meaning && option.short_name != 0) {
      return static_cast<unsigned char>(option.short_name);
    }
  }
  return kLongOnly + meaning;
}

// The short options with a leading ':', so that a missing value is told apart from an unknown
// option.
std::string ShortOptions(std::span<const GnuOption> options) {
  std::string text = ":";
  for (const GnuOption& option : options) {
    if (option.short_name == 0) continue;
    text += option.short_name;
    if (option.takes_value) text += ':';
  }
  return text;
}

std::vector<option> LongOptions(std::span<const GnuOption> options) {
  std::vector<option> table;
  for (const GnuOption& given : options) {
    table.push_back({given.long_name, given.takes_value ? required_argument : no_argument, nullptr,
                     CodeOf(options, given.meaning)});
  }
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

const GnuOption* FindByCode(std::span<const GnuOption> options, int code) {
  for (const GnuOption& option : options) {
    if (CodeOf(options, option.meaning) == code) return &option;
  }
  return nullptr;
}

// A long option as the user wrote it, without its value.
std::string LongAsWritten(std::string_view argument) {
  return std::string(argument.substr(0, argument.find('=')));
}

std::string ShortAsWritten(int code) { return std::string{'-', static_cast<char>(code)}; }

// The long options `written` abbreviates when they stand for more than one meaning: getopt_long
// calls that and an unknown option alike '?', and not every host's words name them.
std::vector<std::string> AmbiguousCandidates(std::string_view written,
                                             std::span<const GnuOption> options) {
  const std::string_view name = written.substr(2);
  std::vector<std::string> candidates;
  int first_meaning = -1;
  bool ambiguous = false;
  for (const GnuOption& option : options) {
    if (!std::string_view(option.long_name).starts_with(name)) continue;
    if (option.long_name == name) return {};
    if (first_meaning < 0) first_meaning = option.meaning;
    ambiguous = ambiguous || option.meaning != first_meaning;
    candidates.push_back("--" + std::string(option.long_name));
  }
  if (!ambiguous) candidates.clear();
  return candidates;
}

// After getopt_long's '?': `argument` is the last one it stepped past, which is the faulty one
// when the fault is a long option's (a short option's may stand inside a group).
[[noreturn]] void RefuseOption(std::string_view argument, std::span<const GnuOption> options) {
  if (optopt == 0) {
    const std::string written = LongAsWritten(argument);
    std::vector<std::string> candidates = AmbiguousCandidates(written, options);
    const OptionError::Fault fault =
        candidates.empty() ? OptionError::Fault::kUnknown : OptionError::Fault::kAmbiguous;
    throw OptionError(fault, written, std::move(candidates));
  }
  // Only a long option can carry a value it does not take.
  if (const GnuOption* known = FindByCode(options, optopt)) {
    throw OptionError(OptionError::Fault::kTakesNoValue, "--" + std::string(known->long_name));
  }
  throw OptionError(OptionError::Fault::kUnknown, ShortAsWritten(optopt));
}

// After getopt_long's ':': the option without its value ends the arguments, so `argument` is it.
// mingw-w64's getopt_long (BSD's) also says ':' for a value given to a long option that takes
// none, where glibc's says '?'; a long option written with '=' always has its value.
[[noreturn]] void RefuseMissingValue(std::string_view argument,
                                     std::span<const GnuOption> options) {
  const GnuOption* option = FindByCode(options, optopt);
  if (argument.starts_with("--") && argument.find('=') != std::string_view::npos) {
    throw OptionError(OptionError::Fault::kTakesNoValue, "--" + std::string(option->long_name));
  }
  throw OptionError(OptionError::Fault::kNeedsValue, argument.starts_with("--")
                                                         ? "--" + std::string(option->long_name)
                                                         : ShortAsWritten(optopt));
}

}  // namespace

GnuArguments ReadGnuOptions(const std::vector<std::string>& arguments,
                            std::span<const GnuOption> options) {
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string short_options = ShortOptions(options);
  const std::vector<option> long_options = LongOptions(options);

  GnuArguments result;
  opterr = 0;
  optind = 0;  // glibc: start afresh, also after an earlier command line
  const int argc = static_cast<int>(copies.size());
  for (;;) {
    const int code =
        getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
    if (code == -1) break;
    const std::string_view argument = argv[static_cast<std::size_t>(optind - 1)];
    if (code == '?') RefuseOption(argument, options);
    if (code == ':') RefuseMissingValue(argument, options);
    result.options.push_back({FindByCode(options, code)->meaning, optarg ? optarg : ""});
  }
  for (int index = optind; index < argc; ++index) {
    result.operands.emplace_back(argv[static_cast<std::size_t>(index)]);
  }
  return result;
}

}  // namespace powconv
