// The built program's dialogue, headless: keys from standard input, the screen's transcript on
// standard output.
#include <gtest/gtest.h>

#include <string>

#include "cli/program_runner.h"

namespace powconv::testing {
namespace {

TEST(DialogueProgramTest, AConversionScriptedOnStandardInput) {
  TempFolder folder;
  folder.Write("DATA.POW", OldFile());
  folder.Write("OTHER.TXT", "x");
  const ProgramResult result = folder.Run({}, "xY\r\rDATA.POW\rY\rdata.new\rN\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(folder.Read("DATA.NEW"), NewFile());  // a new name is created upper-cased
  EXPECT_EQ(folder.Read("DATA.POW"), OldFile());
  EXPECT_NE(result.out.find("DATA    .POW      \n"), std::string::npos);
  EXPECT_EQ(result.out.find("OTHER   .TXT"), std::string::npos);
  EXPECT_NE(result.out.find("Bytes free\n"), std::string::npos);
  EXPECT_NE(result.out.find("DATA NOW RECORDED TO FILE...\n"), std::string::npos);
  EXPECT_EQ(folder.Contents().size(), 3u);  // no temporary file left behind
}

TEST(DialogueProgramTest, TheUntrappedReportEndsTheRunWithStatusOne) {
  TempFolder folder;
  const ProgramResult result = folder.Run({}, "xN\rMISSING.POW\rxN\rMISSING.POW\r");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "powconv: error 53 (file not available) at step 1080, reported and survived\n"
            "powconv: the run ended on error 53 (file not available) at step 1080\n");
  EXPECT_TRUE(result.out.ends_with("Error 53  at pgm-ctr: 23 \n"));
  EXPECT_NE(result.out.find("HANDLER CAUGHT ERROR; 'SPECIFIED FILE NOT AVAILABLE'\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("Error 53  at pgm-ctr: 23 "), std::string::npos);
}

TEST(DialogueProgramTest, KeysRunningDryEndTheRunWithStatusOne) {
  TempFolder folder;
  folder.Write("DATA.POW", OldFile());
  const ProgramResult result = folder.Run({}, "xN\rDATA.POW\r");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "powconv: the keyboard input ended\n");
  EXPECT_EQ(folder.Read("DATA.POW"), OldFile());
  EXPECT_NE(result.out.find("DO YOU WISH TO CHANGE THE NAME"), std::string::npos);
}

}  // namespace
}  // namespace powconv::testing
