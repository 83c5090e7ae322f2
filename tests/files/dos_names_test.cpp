/*
 * Pins down how host file names turn into DOS 8.3 names and back: which new names are refused,
 * which fit as they are, how patterns widen to eleven characters and how clashing or long names
 * get numbered aliases. The folder tests build a DosFolder from a listing written in the test,
 * then read its entries, match patterns against the short names or look up a typed name. Nothing
 * here touches a real folder. The last tests cover the device names that take the place of files,
 * and the baud rate after a serial one.
 */
#include "files/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace powconv {
namespace {

std::vector<DirectoryEntry> Files(std::initializer_list<const char*> names) {
  std::vector<DirectoryEntry> listing;
  for (const char* name : names) listing.push_back({name, false});
  return listing;
}

// The 8.3 names of a folder's entries, "-" for none, in the listing's order.
std::vector<std::string> ShortNames(const DosFolder& folder) {
  std::vector<std::string> names;
  for (const DosEntry& entry : folder.Entries()) {
    names.push_back(entry.short_name ? entry.short_name->Text() : "-");
  }
  return names;
}

TEST(DosNamesTest, NewFileNamesDosRefuses) {
  // The flag is true for a name to refuse. Lower case, several dots and excess length pass;
  // wildcards, blanks, a tab and bytes outside ASCII do not.
  const std::pair<const char*, bool> cases[] = {
      {"DATA.POW", false},
      {"data.pow", false},
      {"A.B.C", false},
      {"~`{}!#$%&'()-@^_", false},
      {"LONGFILENAME.POW", false},  // length is the host's business
      {"*.POW", true},
      {"A?B.POW", true},
      {"A B.POW", true},
      {"A+B", true},
      {"A,B;C=D", true},
      {"[X]", true},
      {"A\"B", true},
      {"<>|", true},
      {"A\\B", true},
      {"A:B", true},
      {"TAB\tX", true},
      {"\xC3\xA9.POW", true},
  };
  for (const auto& [leaf, bad] : cases) EXPECT_EQ(IsBadNewFileName(leaf), bad) << leaf;
}

TEST(DosNamesTest, HostNamesThatFitTheShortForm) {
  // The form has no dot: eight characters of name and three of extension, upper-cased and padded
  // with blanks, so "X.P" is X, seven blanks, P, two blanks. "." and ".." count as names without
  // an extension.
  const std::pair<const char*, const char*> cases[] = {
      {"DATA.POW", "DATA    POW"}, {"data.pow", "DATA    POW"},     {"README", "README     "},
      {"X.P", "X       P  "},      {"LONGFI~1.POW", "LONGFI~1POW"}, {".", ".          "},
      {"..", "..         "},       {"12345678.123", "12345678123"},
  };
  for (const auto& [host, form] : cases) {
    const auto short_name = FittingShortName(host);
    // Stops here on an empty result, since the next line dereferences it.
    ASSERT_TRUE(short_name) << host;
    EXPECT_EQ(short_name->Form(), form) << host;
  }
  // One character too many in either part, a second dot, a dot at the end, an empty stem or a
  // character DOS refuses: such a name does not fit and needs an alias instead.
  for (const char* host : {"123456789", "A.1234", "A.B.C", "NAME.", ".POW", "", "A B", "a+b.pow",
                           "\xC3\xA9.POW", "...", ".hidden"}) {
    EXPECT_FALSE(FittingShortName(host)) << host;
  }
}

TEST(DosNamesTest, PatternLeavesInTheShortForm) {
  // A "*" fills the rest of its part with "?" and drops what follows it there, so "*A.POW" is the
  // same as "*.POW". Without a dot the extension is blank, not wild. Parts too long are cut, and
  // the last dot divides: "A.B.C" is "A.B" with extension "C".
  const std::pair<const char*, const char*> cases[] = {
      {"DATA?.POW", "DATA?   POW"}, {"*A.POW", "????????POW"},
      {"*.*", "???????????"},       {"*.", "????????   "},
      {"*", "????????   "},         {"*.p?", "????????P? "},
      {"AB*CD.X*Y", "AB??????X??"}, {"LONGFILENAME.HTML", "LONGFILEHTM"},
      {"A.B.C", "A.B     C  "},     {"", "           "},
      {"..", "..         "},
  };
  for (const auto& [leaf, form] : cases) EXPECT_EQ(ShortPattern(leaf).Form(), form) << leaf;
}

// One folder with every kind of name, listed in the host's (unsorted) order.
class DosFolderTest : public ::testing::Test {
 protected:
  DosFolder folder{{
      {".", true},
      {"..", true},
      {"DATA.POW", false},
      {"data2.pow", false},
      {"AB.POW", false},
      {"ABC.POW", false},
      {"X.P", false},
      {"README", false},
      {"longfilename.pow", false},
      {"a.b.c.pow", false},
      {"x.powx", false},
      {".hidden.pow", false},
      {"data.pow", false},
      {"abc.", false},
      {"Sub", true},
      {"odd name+1.txt", false},
  }};

  std::string Listed(std::string_view pattern) const {
    std::string listed;
    for (const DirectoryEntry& entry : folder.Matching(pattern)) {
      listed += (listed.empty() ? "" : " ") + entry.name + (entry.is_directory ? "/" : "");
    }
    return listed;
  }
};

TEST_F(DosFolderTest, EveryListedNameHasAShortName) {
  // "data.pow" would clash with "DATA.POW" and gets a number. "a.b.c.pow" and "abc." can both be
  // ~1 because their extensions differ.
  EXPECT_EQ(ShortNames(folder),
            (std::vector<std::string>{".", "..", "DATA.POW", "DATA2.POW", "AB.POW", "ABC.POW",
                                      "X.P", "README", "LONGFI~1.POW", "ABC~1.POW", "X~1.POW", "-",
                                      "DATA~1.POW", "ABC~1", "SUB", "ODDNAM~1.TXT"}));
}

TEST_F(DosFolderTest, PatternsMatchTheShortNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"DATA?.POW", "DATA.POW DATA2.POW"},
      {"???.POW", "AB.POW ABC.POW X~1.POW"},
      {"*A.POW", "DATA.POW DATA2.POW AB.POW ABC.POW LONGFI~1.POW ABC~1.POW X~1.POW DATA~1.POW"},
      {"*.pow", "DATA.POW DATA2.POW AB.POW ABC.POW LONGFI~1.POW ABC~1.POW X~1.POW DATA~1.POW"},
      {"*.", "./ ../ README ABC~1 SUB/"},
      {"*.P?", "X.P"},
      {"*.T*", "ODDNAM~1.TXT"},
      {"LONGFI~1.*", "LONGFI~1.POW"},
      {"longfilename.pow", ""},  // cut to LONGFILE.POW, which is not there
      {"*.HIDDEN", ""},
      {"ABC~?", "ABC~1"},
  };
  for (const auto& [pattern, listed] : cases) EXPECT_EQ(Listed(pattern), listed) << pattern;
  const std::string everything =
      "./ ../ DATA.POW DATA2.POW AB.POW ABC.POW X.P README LONGFI~1.POW ABC~1.POW X~1.POW "
      "DATA~1.POW ABC~1 SUB/ ODDNAM~1.TXT";
  // Both patterns widen to eleven "?", so they must list the same: everything but the hidden file.
  EXPECT_EQ(Listed("*.*"), everything);
  EXPECT_EQ(Listed("????????.???"), everything);
}

TEST_F(DosFolderTest, TypedNamesFindTheirEntries) {
  // Unlike a pattern, a typed name is not cut to 8.3: "LONGFILE.POW" finds nothing here.
  // "Data.Pow" fits two files in some case, and DATA.POW wins because "A" sorts before "a". A
  // wildcard is no name.
  const std::pair<const char*, const char*> cases[] = {
      {"DATA.POW", "DATA.POW"},  // exact before a case duplicate
      {"data.pow", "data.pow"},
      {"Data.Pow", "DATA.POW"},  // regardless of case: the first in byte order
      {"DATA~1.POW", "data.pow"},
      {"LONGFI~1.POW", "longfilename.pow"},
      {"longfi~1.pow", "longfilename.pow"},
      {"LONGFILENAME.POW", "longfilename.pow"},  // the long name typed whole
      {"ABC~1", "abc."},
      {"ABC~1.POW", "a.b.c.pow"},
      {"ODDNAM~1.TXT", "odd name+1.txt"},
      {"SUB", "Sub"},
      {".HIDDEN.POW", ".hidden.pow"},  // by its host name, though it is never listed
      {"LONGFILE.POW", nullptr},
      {"NEW.POW", nullptr},
      {"*.POW", nullptr},
      {"LONGFI~2.POW", nullptr},
  };
  for (const auto& [typed, host] : cases) {
    // Null means not found; both sides become "(none)" so that no string is built from a null
    // pointer.
    const DosEntry* found = folder.Find(typed);
    EXPECT_EQ(found ? found->host_name.c_str() : "(none)", std::string(host ? host : "(none)"))
        << typed;
  }
}

// The volume's own short names stand for the long names they belong to; aliases avoid them.
TEST(DosFolderVolumeTest, TheVolumesShortNamesComeFirst) {
  // The third field is the volume's short name, the fourth marks a hidden entry. ANOTHE~1.POW is
  // already a host name, so "another long.pow" must take ~2 although it is listed first.
  const DosFolder folder({{"a long name.pow", false, "ALONGN~1.POW"},
                          {"another long.pow", false},
                          {"ANOTHE~1.POW", false},
                          {"secret.pow", false, "", true}});
  std::vector<std::string> shown;
  for (const DirectoryEntry& entry : folder.Matching("*.*")) shown.push_back(entry.name);
  EXPECT_EQ(shown, (std::vector<std::string>{"ALONGN~1.POW", "ANOTHE~2.POW", "ANOTHE~1.POW"}));
  ASSERT_NE(folder.Find("ALONGN~1.POW"), nullptr);
  EXPECT_EQ(folder.Find("ALONGN~1.POW")->host_name, "a long name.pow");
  ASSERT_NE(folder.Find("SECRET.POW"), nullptr);  // hidden, yet found by its name
}

TEST(DosAliasTest, NamesAndTheirAliases) {
  struct Case {
    std::vector<DirectoryEntry> listing;
    std::vector<std::string> short_names;
  };
  // In the first listing "." sorts before "1" and "2", which gives longfilename.pow ~1, the others
  // ~2 and ~3; the .txt file counts on its own. In the last, blanks and inner dots are dropped, so
  // "a b.c d e f" becomes AB and CDE, while "+++" turns into "_".
  const Case cases[] = {
      // Names that share a stem, numbered in byte order, not in the listing's order.
      {Files({"longfilename2.pow", "longfilename.pow", "LongFileName.txt", "longfilename1.pow"}),
       {"LONGFI~3.POW", "LONGFI~1.POW", "LONGFI~1.TXT", "LONGFI~2.POW"}},
      // A host name that looks like an alias keeps its form; the alias takes the next number.
      {Files({"longfilename.pow", "LONGFI~1.POW", "longfi~3.pow"}),
       {"LONGFI~2.POW", "LONGFI~1.POW", "LONGFI~3.POW"}},
      // Case duplicates number together with long names; hidden names take no number.
      {Files({"data.pow", "Data.Pow", "DATA.POW", ".datafile.pow", "datafile.powder"}),
       {"DATA~2.POW", "DATA~1.POW", "DATA.POW", "-", "DATAFI~1.POW"}},
      // Stems and extensions of odd names.
      {Files({"abc.", "a.b.c.pow", "x.powx", "\xC3\xA9t\xC3\xA9.txt", "+++", "a b.c d e f",
              "tar.gz.", "my file"}),
       {"ABC~1", "ABC~1.POW", "X~1.POW", "T~1.TXT", "_~1", "AB~1.CDE", "TARGZ~1", "MYFILE~1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortNames(DosFolder(c.listing)), c.short_names) << c.listing.front().name;
  }
}

// Generated names, since the numbers need many that share a stem.
std::vector<std::string> ShortNamesOfNumbered(std::initializer_list<const char*> stems, int count) {
  std::vector<DirectoryEntry> listing;
  for (const char* stem : stems) {
    // Starting at 100 keeps the numbers three digits wide, so byte order, in which aliases are
    // given, is also the order of `i`.
    for (int i = 0; i < count; ++i) listing.push_back({stem + std::to_string(100 + i), false});
  }
  return ShortNames(DosFolder(std::move(listing)));
}

TEST(DosAliasTest, LongerNumbersShortenTheStem) {
  // Two stems that shorten alike from ~10 on stay apart.
  const std::vector<std::string> two = ShortNamesOfNumbered({"abcdex-", "abcdey-"}, 10);
  // Entries 0 to 9 are the first stem, 10 to 19 the second. Stem and number share eight
  // characters: six and "~9", five and "~10", four and "~100". The tenth "abcdey-" file would be
  // ABCDE~10 as well, so it gets ~11.
  EXPECT_EQ(two[8], "ABCDEX~9");
  EXPECT_EQ(two[9], "ABCDE~10");
  EXPECT_EQ(two[18], "ABCDEY~9");
  EXPECT_EQ(two[19], "ABCDE~11");
  const std::vector<std::string> many = ShortNamesOfNumbered({"report-"}, 120);
  EXPECT_EQ(many[0], "REPORT~1");
  EXPECT_EQ(many[9], "REPOR~10");
  EXPECT_EQ(many[98], "REPOR~99");
  EXPECT_EQ(many[99], "REPO~100");
  EXPECT_EQ(many[119], "REPO~120");
}

TEST(ReservedDeviceTest, FirstFiveCharactersNameTheDevice) {
  using enum DeviceKind;
  // Case and whatever follows the colon do not matter, but the colon has to be the fifth
  // character: "NULL" and "C:NULL:" are ordinary names.
  EXPECT_EQ(ReservedDevice("KYBD:"), (DeviceName{kKeyboard}));
  EXPECT_EQ(ReservedDevice("scrn:"), (DeviceName{kScreen}));
  EXPECT_EQ(ReservedDevice("NULL:ANYTHING"), (DeviceName{kNull}));
  EXPECT_EQ(ReservedDevice("LPT3:"), (DeviceName{kPrinter, 3}));
  EXPECT_EQ(ReservedDevice("COM2:9600"), (DeviceName{kSerial, 2}));
  for (const char* name : {"NULL", "LPT4:", "LPT0:", "COM3:", "C:NULL:", "SCRN", "LPT1"}) {
    EXPECT_FALSE(ReservedDevice(name)) << name;
  }
}

TEST(ReservedDeviceTest, SerialOptionsAreABaudRateOnly) {
  // Zero says that no rate was given; an empty result says that the options are wrong. A number
  // alone is not enough, as 9601 shows.
  EXPECT_EQ(SerialBaudRate("COM1:"), 0u);
  EXPECT_EQ(SerialBaudRate("COM1:9600"), 9600u);
  EXPECT_EQ(SerialBaudRate("COM2:75"), 75u);
  for (const char* name : {"COM1:9601", "COM1:9600,N,8,1", "COM1:FAST", "COM1: 300", "COM1:-300"}) {
    EXPECT_FALSE(SerialBaudRate(name)) << name;
  }
}

}  // namespace
}  // namespace powconv
