#include "screen/transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/terminal.h"

namespace powconv {
namespace {

TEST(TranscriptTest, LinesErasesClearingsAndTheLineTypedAgain) {
  std::string written;
  Transcript transcript([&written](std::string_view bytes) {
    written += bytes;
    return std::string();
  });
  transcript.Text("DATA\xB3");  // a box character as its CP437 glyph
  transcript.NewLine();
  transcript.Clear();  // at a line's start: no extra line end
  transcript.Text("NAME? AB");
  transcript.Erase();
  transcript.RepeatLine();  // the prompt and what is left of the typing
  transcript.Clear();
  transcript.EndLine();  // ended already
  transcript.Text("Y");
  transcript.EndLine();
  EXPECT_EQ(written, "");  // held until flushed
  transcript.Flush();
  EXPECT_EQ(written, "DATA\u2502\n\f\nNAME? AB\b \b\nNAME? A\n\f\nY\n");
}

TEST(TranscriptTest, AFailedWriteEndsTheTranscriptForGood) {
  std::vector<std::string> writes;
  Transcript transcript([&writes](std::string_view bytes) {
    writes.emplace_back(bytes);
    return std::string("Broken pipe");
  });
  transcript.Text("A");
  try {
    transcript.Flush();
    ADD_FAILURE() << "no ScreenWriteFailed";
  } catch (const ScreenWriteFailed& failure) {
    EXPECT_EQ(failure.message(), "Broken pipe");
  }
  transcript.Text("B");
  transcript.Flush();  // lost: not written again, and no second failure
  transcript.FlushQuietly();
  EXPECT_EQ(writes, std::vector<std::string>{"A"});
}

TEST(TranscriptTest, FourKilobytesGoOutUnasked) {
  std::string written;
  Transcript transcript([&written](std::string_view bytes) {
    written += bytes;
    return std::string();
  });
  transcript.Text(std::string(4096, 'x'));
  EXPECT_EQ(written, "");
  transcript.Text("y");
  EXPECT_EQ(written, std::string(4096, 'x'));
}

}  // namespace
}  // namespace powconv
