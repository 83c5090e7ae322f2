/*
 * Checks how argument lists turn into a CommandLine or a UsageError, without starting the program
 * or touching a file. Parse hands the list, a fake environment and a set of folder separators to
 * ParseCommandLine, so the rules of one host can be tried on another. Accepted lists are judged by
 * the kind, options and files that come back, refused ones by the exact text of the exception. In
 * the tables, a row that is wrongly accepted adds a failure and the loop goes on.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include "fakes/fake_environment.h"

namespace powconv {
namespace {

using Arguments = std::vector<std::string>;

// Parsed with POSIX's separator unless `separators` says otherwise.
CommandLine Parse(const Arguments& arguments, const char* backup_suffix_variable = nullptr,
                  std::string_view separators = "/") {
  FakeEnvironment environment;
  // Null leaves the variable unset, while "" sets it to an empty value; both inputs occur below.
  if (backup_suffix_variable) environment.Set("SIMPLE_BACKUP_SUFFIX", backup_suffix_variable);
  return ParseCommandLine(arguments, environment, separators);
}

// "-fkq" is three flags in one argument, and in "-dOUT" the text behind the d is already the
// value, so b.pow remains a FILE. FILEs keep their order with options between them.
TEST(CommandLineTest, GroupedFlagsAttachedValuesAndFilesAnywhere) {
  const CommandLine line = Parse({"convert", "a.pow", "-fkq", "-dOUT", "b.pow"});
  EXPECT_EQ(line.kind, CommandKind::kConvert);
  EXPECT_TRUE(line.options.force && line.options.keep_date && line.options.quiet);
  EXPECT_EQ(line.options.output_directory, "OUT");
  EXPECT_EQ(line.files, (Arguments{"a.pow", "b.pow"}));

  // After "--" nothing is read as an option, so a file whose name begins with '-' can be given.
  const CommandLine long_forms =
      Parse({"convert", "--keep-date", "--output=x.pow", "--", "-a.pow"});
  EXPECT_TRUE(long_forms.options.keep_date);
  EXPECT_FALSE(long_forms.options.force);
  EXPECT_EQ(long_forms.options.output_file, "x.pow");
  EXPECT_EQ(long_forms.files, Arguments{"-a.pow"});
}

// A lone "-" is a value after -o and a FILE elsewhere. A request for help or version decides the
// kind inside a command too and needs no FILE, so check --help is not refused with 'no FILE
// given'.
TEST(CommandLineTest, StandardStreamsAndQuestionsInsideACommand) {
  const CommandLine line = Parse({"convert", "-o", "-", "-"});
  EXPECT_EQ(line.options.output_file, "-");
  EXPECT_EQ(line.files, Arguments{"-"});
  EXPECT_EQ(Parse({"check", "--help"}).kind, CommandKind::kHelp);
  EXPECT_EQ(Parse({"convert", "a.pow", "-h"}).kind, CommandKind::kHelp);
  EXPECT_EQ(Parse({"check", "--vers"}).kind, CommandKind::kVersion);
  EXPECT_EQ(Parse({"--version"}).kind, CommandKind::kVersion);
  EXPECT_EQ(Parse({"--he"}).kind, CommandKind::kHelp);
}

TEST(CommandLineTest, EachOptionAndItsAbbreviations) {
  struct Row {
    Arguments arguments;
    ConvertOptions expected;
  };
  // Starts from default options and applies only what the row changes, so a row also asserts that
  // the other compared options keep their defaults.
  const auto with = [](auto set) {
    ConvertOptions options;
    set(options);
    return options;
  };
  // Of two contradicting options the later wins: "--verbose", "-q" leaves only quiet, and
  // "--lenient", "--st" is back at the defaults. Abbreviations are resolved among the options of
  // the command: --s is --strict for check, which has no --suffix, but ambiguous for convert.
  const Row rows[] = {
      {{"convert", "--quie", "a"}, with([](ConvertOptions& o) { o.quiet = true; })},
      {{"convert", "--keepdate", "a"}, with([](ConvertOptions& o) { o.keep_date = true; })},
      // Both spellings of one option begin so: no ambiguity.
      {{"convert", "--keep", "a"}, with([](ConvertOptions& o) { o.keep_date = true; })},
      {{"convert", "-v", "a"}, with([](ConvertOptions& o) { o.verbose = true; })},
      {{"convert", "--verbose", "-q", "a"}, with([](ConvertOptions& o) { o.quiet = true; })},
      {{"convert", "-q", "--verb", "a"}, with([](ConvertOptions& o) { o.verbose = true; })},
      {{"convert", "--len", "a"}, with([](ConvertOptions& o) { o.lenient = true; })},
      {{"convert", "--lenient", "--st", "a"}, with([](ConvertOptions&) {})},
      {{"convert", "-b", "a"}, with([](ConvertOptions& o) { o.backup = true; })},
      {{"convert", "--backup", "a"}, with([](ConvertOptions& o) { o.backup = true; })},
      {{"convert", "-S", ".bak", "a"}, with([](ConvertOptions& o) {
         // -S turns backups on by itself, without -b.
         o.backup = true;
         o.backup_suffix = ".bak";
       })},
      {{"convert", "a", "--suf=.old"}, with([](ConvertOptions& o) {
         o.backup = true;
         o.backup_suffix = ".old";
       })},
      {{"check", "-q", "--strict", "--lenient", "a"}, with([](ConvertOptions& o) {
         o.quiet = true;
         o.lenient = true;
       })},
      {{"check", "--l", "--s", "a"}, with([](ConvertOptions&) {})},
  };
  for (const Row& row : rows) {
    const ConvertOptions got = Parse(row.arguments).options;
    const ConvertOptions& want = row.expected;
    const std::string shown = row.arguments[1];
    EXPECT_EQ(got.quiet, want.quiet) << shown;
    EXPECT_EQ(got.verbose, want.verbose) << shown;
    EXPECT_EQ(got.keep_date, want.keep_date) << shown;
    EXPECT_EQ(got.lenient, want.lenient) << shown;
    EXPECT_EQ(got.backup, want.backup) << shown;
    EXPECT_EQ(got.backup_suffix, want.backup_suffix) << shown;
  }
}

// -S goes before the variable, and the variable before "~". An unusable variable is passed over in
// silence, whereas -S with such a value is a usage error. The variable alone does not switch
// backups on.
TEST(CommandLineTest, TheBackupSuffixFromTheEnvironment) {
  EXPECT_EQ(Parse({"convert", "-b", "a"}, ".orig").options.backup_suffix, ".orig");
  EXPECT_EQ(Parse({"convert", "-S", "+", "a"}, ".orig").options.backup_suffix, "+");
  for (const char* unusable : {"", "a/b"}) {
    EXPECT_EQ(Parse({"convert", "-b", "a"}, unusable).options.backup_suffix, "~") << unusable;
  }
  EXPECT_FALSE(Parse({"convert", "a"}, ".orig").options.backup);
}

// Where '\' separates folders too (Windows), a suffix holding one is refused as one holding '/'
// is, and the environment's is not used; where it does not, it is a character like any other.
TEST(CommandLineTest, ASuffixHoldingAnyOfTheHostsSeparators) {
  EXPECT_EQ(Parse({"convert", "-S", "x\\y", "a.pow"}).options.backup_suffix, "x\\y");
  EXPECT_EQ(Parse({"convert", "-b", "a"}, "x\\y").options.backup_suffix, "x\\y");
  EXPECT_EQ(Parse({"convert", "-b", "a"}, "x\\y", "/\\").options.backup_suffix, "~");
  for (const std::string suffix : {"x\\y", "x/y"}) {
    try {
      Parse({"convert", "-S", suffix, "a.pow"}, nullptr, "/\\");
      ADD_FAILURE() << suffix;
    } catch (const UsageError& error) {
      // Position 1 of the three-character suffix is its separator, so the message has to name the
      // one actually found.
      EXPECT_EQ(error.what(),
                "the backup suffix '" + suffix + "' holds a '" + suffix.substr(1, 1) + "'");
    }
  }
}

// With -d a FILE's last name follows the last of the host's separators, so that two FILEs of
// one name are caught however their folders are written.
TEST(CommandLineTest, TwoFilesOfOneNameForDirUnderEitherSeparator) {
  // With "/" alone the last names are a\x.pow and x.pow, which differ; with both separators each
  // is x.pow.
  const Arguments arguments = {"convert", "-d", "out", "a\\x.pow", "b/x.pow"};
  EXPECT_EQ(Parse(arguments).files.size(), 2u);
  try {
    Parse(arguments, nullptr, "/\\");
    ADD_FAILURE();
  } catch (const UsageError& error) {
    // Both sides are C strings, for which EXPECT_EQ would compare addresses instead of text.
    EXPECT_STREQ(error.what(), "two FILEs named 'x.pow' would both be written into 'out'");
  }
}

TEST(CommandLineTest, HelpFitsEightyColumns) {
  const std::string text = UsageText();
  // The search in the condition sets end before the body uses it. A line may have 79 bytes at
  // most, its '\n' not counted; text behind the last '\n' is not measured.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LT(end - start, 80u) << text.substr(start, end - start);
  }
}

TEST(CommandLineTest, UsageErrors) {
  struct Row {
    Arguments arguments;
    std::string reason;
  };
  // The reasons lack the leading 'powconv: ' and the hint about --help that the program prints
  // around them. An abbreviated option is reported by its full name, --keepd as '--keep-date'.
  // Groups are read letter by letter: in -fxk the f is accepted and x is refused.
  const Row rows[] = {
      {{"convert"}, "no FILE given"},
      {{"convert", "-f"}, "no FILE given"},
      {{"convert", "-o"}, "option '-o' needs a value"},
      {{"convert", "a.pow", "-fd"}, "option '-d' needs a value"},
      {{"convert", "a.pow", "--out"}, "option '--output' needs a value"},
      {{"convert", "--output=", "a.pow"}, "option '-o' needs a non-empty value"},
      {{"convert", "-S", "", "a.pow"}, "option '-S' needs a non-empty value"},
      {{"convert", "-S", "x/y", "a.pow"}, "the backup suffix 'x/y' holds a '/'"},
      {{"convert", "--force=yes", "a.pow"}, "option '--force' takes no value"},
      {{"convert", "--keepd=1", "a.pow"}, "option '--keep-date' takes no value"},
      {{"convert", "--frobnicate=3", "a.pow"}, "unknown option '--frobnicate'"},
      {{"convert", "--s", "a.pow"},
       "option '--s' is ambiguous; possibilities: '--strict' '--suffix'"},
      {{"convert", "--keep-date", "-fxk", "a.pow"}, "unknown option '-x'"},
      {{"check", "-o", "x", "a.pow"}, "unknown option '-o'"},
      {{"check", "-k", "a.pow"}, "unknown option '-k'"},
      {{"check", "-v", "a.pow"}, "unknown option '-v'"},
      {{"convert", "-o", "n", "a.pow", "b.pow"}, "-o takes exactly one FILE"},
      {{"convert", "-o", "n", "-d", ".", "a.pow"}, "-o and -d cannot be used together"},
      {{"convert", "-d", "out", "a/x.pow", "b/x.pow"},  // the second would replace the first
       "two FILEs named 'x.pow' would both be written into 'out'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--frob"}, "unknown option '--frob'"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"conv\x1b[2J"}, "unknown command 'conv'$'\\033''[2J'"},
      {{"convert", "--\x1b]0;x\a"}, "unknown option '--'$'\\033'']0;x'$'\\a'"},
  };
  for (const Row& row : rows) {
    try {
      Parse(row.arguments);
      ADD_FAILURE() << row.reason;
    } catch (const UsageError& error) {
      EXPECT_EQ(error.what(), row.reason);
    }
  }
}

}  // namespace
}  // namespace powconv

namespace powconv {
namespace {

// --cables is tied to the csv format, so the list with --cab asks for csv as well. Standard input
// can be one side of diff but not both, as it can be read only once.
TEST(CommandLineTest, ShowAndDiff) {
  const CommandLine table = Parse({"show", "a.pow", "--no-pager", "b.pow"});
  EXPECT_EQ(table.kind, CommandKind::kShow);
  EXPECT_EQ(table.options.show.format, ShowFormat::kTable);
  EXPECT_TRUE(table.options.show.no_pager);
  EXPECT_EQ(table.files, (Arguments{"a.pow", "b.pow"}));
  const CommandLine csv = Parse({"show", "--form=csv", "--cab", "-"});
  EXPECT_EQ(csv.options.show.format, ShowFormat::kCsv);
  EXPECT_TRUE(csv.options.show.cables);
  EXPECT_EQ(Parse({"show", "--format", "json", "a.pow"}).options.show.format, ShowFormat::kJson);
  const CommandLine diff = Parse({"diff", "-q", "-", "b.pow"});
  EXPECT_EQ(diff.kind, CommandKind::kDiff);
  EXPECT_TRUE(diff.options.quiet);
  EXPECT_EQ(diff.files, (Arguments{"-", "b.pow"}));

  // Options belong to their command: -q, accepted by diff above, is unknown to show.
  const std::pair<Arguments, std::string> refused[] = {
      {{"show", "--format=xml", "a.pow"},
       "unknown format 'xml'; possibilities: 'table' 'csv' 'json'"},
      {{"show", "--cables", "a.pow"}, "--cables needs --format=csv"},
      {{"show", "-q", "a.pow"}, "unknown option '-q'"},
      {{"show"}, "no FILE given"},
      {{"diff", "a.pow"}, "diff takes two FILEs"},
      {{"diff", "a.pow", "b.pow", "c.pow"}, "diff takes two FILEs"},
      {{"diff", "-", "-"}, "standard input cannot be both FILEs"},
  };
  for (const auto& [arguments, reason] : refused) {
    try {
      Parse(arguments);
      ADD_FAILURE() << reason;
    } catch (const UsageError& error) {
      EXPECT_EQ(error.what(), reason);
    }
  }
}

}  // namespace
}  // namespace powconv
