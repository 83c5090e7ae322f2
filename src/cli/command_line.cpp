#include "cli/command_line.h"

#include <cstddef>
#include <set>
#include <string_view>

#include "platform/file_system.h"

namespace powconv {

namespace {

bool IsHelp(std::string_view argument) { return argument == "-h" || argument == "--help"; }
bool IsVersion(std::string_view argument) { return argument == "-V" || argument == "--version"; }

// Walks the arguments of one command, GNU style: options may stand anywhere, short options may
// be grouped (-fkq), a value may be attached (-oNEW, --output=NEW), and "--" ends the options.
class ArgumentReader {
 public:
  ArgumentReader(const std::vector<std::string>& arguments, CommandKind kind)
      : arguments_(arguments), kind_(kind) {}

  CommandLine Read() {
    CommandLine line{kind_, {}, {}};
    bool options_ended = false;
    for (next_ = 1; next_ < arguments_.size();) {
      const std::string& argument = arguments_[next_++];
      if (options_ended || argument.empty() || argument == kStandardStream || argument[0] != '-') {
        line.files.push_back(argument);
      } else if (argument == "--") {
        options_ended = true;
      } else if (argument.starts_with("--")) {
        ReadLongOption(argument, line);
      } else {
        ReadShortOptions(argument, line);
      }
      if (line.kind == CommandKind::kHelp) return line;
    }
    Validate(line);
    return line;
  }

 private:
  void ReadLongOption(const std::string& argument, CommandLine& line) {
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    std::optional<std::string> attached;
    if (equals != std::string::npos) attached = argument.substr(equals + 1);
    if (name == "--help") {
      line.kind = CommandKind::kHelp;
    } else if (name == "--output" || name == "--directory") {
      ApplyValueOption(name == "--output" ? 'o' : 'd', name, attached ? *attached : TakeValue(name),
                       line);
      return;
    } else if (!ApplyFlag(name, line)) {
      throw UsageError("unknown option '" + name + "'");
    }
    if (attached) throw UsageError("option '" + name + "' takes no value");
  }

  void ReadShortOptions(const std::string& argument, CommandLine& line) {
    for (std::size_t index = 1; index < argument.size(); ++index) {
      const char letter = argument[index];
      const std::string name{'-', letter};
      if (letter == 'h') {
        line.kind = CommandKind::kHelp;
        return;
      }
      if (letter == 'o' || letter == 'd') {
        const std::string rest = argument.substr(index + 1);
        ApplyValueOption(letter, name, rest.empty() ? TakeValue(name) : rest, line);
        return;
      }
      if (!ApplyFlag(name, line)) throw UsageError("unknown option '" + name + "'");
    }
  }

  // Sets the convert flag that `name` (short or long) stands for; false when it stands for none.
  bool ApplyFlag(const std::string& name, CommandLine& line) const {
    if (kind_ != CommandKind::kConvert) return false;
    ConvertOptions& options = line.options;
    if (name == "-f" || name == "--force") {
      options.force = true;
    } else if (name == "-k" || name == "--keep-date") {
      options.keep_date = true;
    } else if (name == "-q" || name == "--quiet") {
      options.quiet = true;
    } else {
      return false;
    }
    return true;
  }

  void ApplyValueOption(char letter, const std::string& name, std::string value,
                        CommandLine& line) const {
    if (kind_ != CommandKind::kConvert) throw UsageError("unknown option '" + name + "'");
    if (value.empty()) throw UsageError("option '" + name + "' needs a non-empty value");
    (letter == 'o' ? line.options.output_file : line.options.output_directory) = std::move(value);
  }

  std::string TakeValue(const std::string& name) {
    if (next_ >= arguments_.size()) throw UsageError("option '" + name + "' needs a value");
    return arguments_[next_++];
  }

  static void Validate(const CommandLine& line) {
    if (line.files.empty()) throw UsageError("no FILE given");
    if (line.options.output_file && line.options.output_directory) {
      throw UsageError("-o and -d cannot be used together");
    }
    if (line.options.output_file && line.files.size() > 1) {
      throw UsageError("-o takes exactly one FILE");
    }
    if (line.options.output_directory) RefuseSharedOutputNames(line.files);
  }

  // With -d each FILE is written under its own last name, so two FILEs of one name would leave
  // only the second conversion.
  static void RefuseSharedOutputNames(const std::vector<std::string>& files) {
    std::set<std::string_view> names;
    for (const std::string& file : files) {
      const std::string_view name = LeafOf(file);
      if (!names.insert(name).second) {
        throw UsageError("two FILEs named '" + std::string(name) +
                         "' would both be written into DIR");
      }
    }
  }

  const std::vector<std::string>& arguments_;
  const CommandKind kind_;
  std::size_t next_ = 1;
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  const std::string& command = arguments.at(0);
  if (IsHelp(command)) return CommandLine{CommandKind::kHelp, {}, {}};
  if (IsVersion(command)) return CommandLine{CommandKind::kVersion, {}, {}};
  if (command == "convert") return ArgumentReader(arguments, CommandKind::kConvert).Read();
  if (command == "check") return ArgumentReader(arguments, CommandKind::kCheck).Read();
  if (command.starts_with("-")) throw UsageError("unknown option '" + command + "'");
  throw UsageError("unknown command '" + command + "'");
}

std::string UsageText() {
  return R"(Usage: powconv                            the interactive dialogue
       powconv convert [OPTIONS] FILE...  convert each old-structure FILE in place, safely
       powconv convert -o NEW FILE        write the new structure of FILE to NEW
       powconv convert -d DIR FILE...     write each converted FILE into DIR under its own name
       powconv check FILE...              read each FILE as the old structure and report
       powconv -h | --help                show this help
       powconv -V | --version             show the version

Options of convert:
  -f, --force            convert a FILE already in the new structure again
  -k, --keep-date        give the new file the modification time of FILE
  -q, --quiet            no summary, progress line or notices; problems are still reported
  -o, --output NEW       write to NEW instead of replacing FILE ("-" for standard output)
  -d, --directory DIR    write into the folder DIR instead of replacing each FILE

"-" as FILE reads standard input; its new structure goes to standard output unless -o says
otherwise. A file is replaced only when its new structure is whole, keeping its mode, owner and
group; symbolic links are followed and kept.

Exit status: 0 when every FILE was converted, checked sound or already in the new structure;
1 when any FILE failed; 2 for a usage error.
)";
}

}  // namespace powconv
