#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace powconv {
namespace {

TEST(CommandLineTest, GroupedFlagsAttachedValuesAndFilesAnywhere) {
  const CommandLine line = ParseCommandLine({"convert", "a.pow", "-fkq", "-dOUT", "b.pow"});
  EXPECT_EQ(line.kind, CommandKind::kConvert);
  EXPECT_TRUE(line.options.force && line.options.keep_date && line.options.quiet);
  EXPECT_EQ(line.options.output_directory, "OUT");
  EXPECT_EQ(line.files, (std::vector<std::string>{"a.pow", "b.pow"}));

  const CommandLine long_forms =
      ParseCommandLine({"convert", "--keep-date", "--output=x.pow", "--", "-a.pow"});
  EXPECT_TRUE(long_forms.options.keep_date);
  EXPECT_FALSE(long_forms.options.force);
  EXPECT_EQ(long_forms.options.output_file, "x.pow");
  EXPECT_EQ(long_forms.files, std::vector<std::string>{"-a.pow"});
}

TEST(CommandLineTest, StandardStreamsAndHelpInsideACommand) {
  const CommandLine line = ParseCommandLine({"convert", "-o", "-", "-"});
  EXPECT_EQ(line.options.output_file, "-");
  EXPECT_EQ(line.files, std::vector<std::string>{"-"});
  EXPECT_EQ(ParseCommandLine({"check", "--help"}).kind, CommandKind::kHelp);
  EXPECT_EQ(ParseCommandLine({"--version"}).kind, CommandKind::kVersion);
}

TEST(CommandLineTest, UsageErrors) {
  const std::vector<std::vector<std::string>> wrong = {
      {"convert"},
      {"convert", "-o"},
      {"convert", "a.pow", "-d"},
      {"convert", "--output=", "a.pow"},
      {"convert", "--force=yes", "a.pow"},
      {"convert", "--frobnicate", "a.pow"},
      {"check", "-o", "x", "a.pow"},
      {"convert", "-d", "out", "a/x.pow", "b/x.pow"},  // the second would replace the first
      {"-x"},
      {"frobnicate"},
  };
  for (const auto& arguments : wrong) {
    EXPECT_THROW(ParseCommandLine(arguments), UsageError) << arguments.back();
  }
}

}  // namespace
}  // namespace powconv
