#include "textio/quoted_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace powconv {
namespace {

struct QuotingCase {
  std::string_view text;
  bool always;
  std::string_view shown;
};

// Each row as a shell would read it back: the shown form must give the very bytes again.
constexpr QuotingCase kQuotingCases[] = {
    // Safe names stay as they are, UTF-8 letters too.
    {"PLANT05.POW", false, "PLANT05.POW"},
    {"dir/m\xC3\xBCller-1,2+x~.pow", false, "dir/m\xC3\xBCller-1,2+x~.pow"},
    // Blanks and what a shell acts on, as GNU ls quotes them.
    {"m\xC3\xBCller 1.pow", false, "'m\xC3\xBCller 1.pow'"},
    {"a&b;c|d*.pow", false, "'a&b;c|d*.pow'"},
    {"~x", false, "'~x'"},
    {"#1", false, "'#1'"},
    {"{", false, "'{'"},
    {"a{b}", false, "a{b}"},
    {"back\\slash", false, "'back\\slash'"},
    {"it's", false, "'it'\\''s'"},
    // Terminal controls: escapes, newlines that would forge lines, DEL.
    {"a\x1b[2J.pow", false, "'a'$'\\033''[2J.pow'"},
    {"x\nFILE: ok", false, "'x'$'\\n''FILE: ok'"},
    {"\x1b\x1b", false, "$'\\033\\033'"},
    {"del\x7f", false, "'del'$'\\177'"},
    {"tab\there", false, "'tab'$'\\t''here'"},
    // C1 controls, encoded as UTF-8 or bare; invalid, overlong and surrogate sequences.
    {"c1\xC2\x9B"
     "2J",
     false, "'c1'$'\\302\\233''2J'"},
    {"bare\x9b", false, "'bare'$'\\233'"},
    {"\xC0\xAF", false, "$'\\300\\257'"},
    {"\xED\xA0\x80", false, "$'\\355\\240\\200'"},
    {"cut\xE2\x82", false, "'cut'$'\\342\\202'"},
    // A single quote inside a quoted text.
    {"it's\n", false, "'it'\\''s'$'\\n'"},
    // Field texts are always quoted.
    {"12abc", true, "'12abc'"},
    {"", true, "''"},
    {"'", true, "\\'"},
};

TEST(QuotedTextTest, ShowsOutsideTextSafely) {
  for (const QuotingCase& row : kQuotingCases) {
    EXPECT_EQ(QuotedText(row.text, row.always), row.shown) << row.shown;
    if (!row.always) {
      EXPECT_EQ(NeedsQuoting(row.text), row.shown != row.text) << row.shown;
    }
  }
}

TEST(QuotedTextTest, BashReadsTheQuotedFormBackAsTheOriginalBytes) {
#ifdef _WIN32
  GTEST_SKIP() << "needs bash, whose quoting the form is written for: no Windows program";
#endif
  for (const QuotingCase& row : kQuotingCases) {
    // The shown form goes through one more shell level: escape what the outer quotes would eat.
    std::string outer;
    for (const char c : QuotedText(row.text, true)) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') outer += '\\';
      outer += c;
    }
    FILE* shell = popen(("bash -c \"printf %s " + outer + "\"").c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string read_back;
    for (int c; (c = std::fgetc(shell)) != EOF;) read_back += static_cast<char>(c);
    EXPECT_EQ(pclose(shell), 0);
    EXPECT_EQ(read_back, row.text) << row.shown;
  }
}

}  // namespace
}  // namespace powconv
