#include "host/posix/terminal_signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

namespace powconv {
namespace {

bool Woken(int descriptor) {
  pollfd wait{descriptor, POLLIN, 0};
  return poll(&wait, 1, 0) == 1;
}

// Each signal is taken once: a take clears only what it returned, and one that comes after a take
// waits, with its wake, for the next.
TEST(TerminalSignalsTest, EachSignalIsTakenExactlyOnce) {
  TerminalSignalCatcher catcher;
  ASSERT_GE(TerminalSignalWakeDescriptor(), 0);
  EXPECT_FALSE(TakeTerminalSignals().any());

  raise(SIGWINCH);
  EXPECT_TRUE(Woken(TerminalSignalWakeDescriptor()));
  const TerminalSignals first = TakeTerminalSignals();
  EXPECT_TRUE(first.resized);
  EXPECT_FALSE(first.continued);
  EXPECT_FALSE(Woken(TerminalSignalWakeDescriptor()));

  raise(SIGCONT);
  EXPECT_TRUE(Woken(TerminalSignalWakeDescriptor()));
  const TerminalSignals second = TakeTerminalSignals();
  EXPECT_FALSE(second.resized);
  EXPECT_TRUE(second.continued);
  EXPECT_FALSE(TakeTerminalSignals().any());
}

}  // namespace
}  // namespace powconv
