/*
 * Checks the names PosixSignalName gives to ordinary and real-time signals, above all where the
 * count switches direction.
 */
#include "host/posix/stop_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace powconv {
namespace {

TEST(SignalNameTest, NamesAsTheShellGivesThem) {
  EXPECT_EQ(PosixSignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(PosixSignalName(SIGSTKFLT), "SIGSTKFLT");
  // Real-time signals as bash's kill -l: counted up from SIGRTMIN, then down from SIGRTMAX.
  const int half = (SIGRTMAX - SIGRTMIN) / 2;
  EXPECT_EQ(PosixSignalName(SIGRTMIN), "SIGRTMIN");
  EXPECT_EQ(PosixSignalName(SIGRTMIN + 1), "SIGRTMIN+1");
  EXPECT_EQ(PosixSignalName(SIGRTMIN + half), "SIGRTMIN+" + std::to_string(half));
  EXPECT_EQ(PosixSignalName(SIGRTMIN + half + 1),
            "SIGRTMAX-" + std::to_string(SIGRTMAX - SIGRTMIN - half - 1));
  EXPECT_EQ(PosixSignalName(SIGRTMAX - 1), "SIGRTMAX-1");
  EXPECT_EQ(PosixSignalName(SIGRTMAX), "SIGRTMAX");
  // With these limits half is (64 - 34) / 2 = 15: 49 is the last signal counted up, and 50, 14
  // below 64, the first counted down.
  if (SIGRTMIN == 34 && SIGRTMAX == 64) {
    EXPECT_EQ(PosixSignalName(49), "SIGRTMIN+15");
    EXPECT_EQ(PosixSignalName(50), "SIGRTMAX-14");
  }
}

}  // namespace
}  // namespace powconv
