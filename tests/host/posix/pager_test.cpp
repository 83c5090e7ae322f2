/*
 * Checks which command ChoosePager builds from PAGER, starting each row with an empty fake
 * environment.
 */
#include "host/posix/pager.h"

#include <gtest/gtest.h>

#include "fakes/fake_environment.h"

namespace powconv {
namespace {

TEST(PagerTest, ChosenAsGitChoosesIt) {
  FakeEnvironment unset;
  EXPECT_EQ(ChoosePager(unset), (PagerCommand{{"less", "-FRX"}}));
  // Here an empty value and cat mean no pager; other values go whole to sh -c, which splits
  // options and expands $HOME.
  const std::pair<const char*, std::optional<PagerCommand>> rows[] = {
      {"", std::nullopt},
      {"cat", std::nullopt},
      {"less", PagerCommand{{"/bin/sh", "-c", "less"}}},
      {"most -s; echo $HOME", PagerCommand{{"/bin/sh", "-c", "most -s; echo $HOME"}}},
  };
  for (const auto& [value, command] : rows) {
    FakeEnvironment environment;
    environment.Set("PAGER", value);
    EXPECT_EQ(ChoosePager(environment), command) << value;
  }
}

}  // namespace
}  // namespace powconv
