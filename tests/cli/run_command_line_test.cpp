// A command line run on a host of fakes: every message goes through the host's streams.
#include "cli/run_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "fakes/fake_environment.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_message_stream.h"

namespace powconv {
namespace {

// Neither stream is a terminal here and StartPager has no pager to give, so what a run prints
// stays in the fake streams, where a test can take and compare it. The fakes are public for that
// and for arming faults.
class FakeBatchHost final : public BatchHost {
 public:
  FileSystem& Files() override { return files; }
  const Environment& EnvironmentVariables() override { return environment; }
  MessageStreams Streams() override { return streams; }
  bool ErrorIsTerminal() override { return false; }
  bool OutputIsTerminal() override { return false; }
  std::size_t SpareOpenFiles() override { return 64; }
  void ReserveOpenFiles(std::size_t /*count*/) override {}
  void HearStopSignals(StopAction /*on_stop*/) override {}
  std::unique_ptr<RunningPager> StartPager() override { return nullptr; }

  FakeFileSystem files;
  FakeEnvironment environment;
  FakeMessageStreams streams;
};

int RunOn(FakeBatchHost& host, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "powconv");
  // RunCommandLine takes writable char pointers, as main does. These point into the strings of
  // `arguments`, which was taken by value and outlives the call.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  return RunCommandLine(static_cast<int>(argv.size()), argv.data(), host);
}

// Three statuses are told apart: 0 for success, 2 for a command line that cannot be understood, 1
// for work that failed.
TEST(RunCommandLineTest, EveryMessageGoesThroughTheHostsStreams) {
  FakeBatchHost host;
  EXPECT_EQ(RunOn(host, {"--version"}), 0);
  EXPECT_EQ(host.streams.output.Take(), VersionText());
  EXPECT_EQ(RunOn(host, {"convert", "--frobnicate", "a.pow"}), 2);
  EXPECT_EQ(host.streams.errors.Take(),
            "powconv: unknown option '--frobnicate'\nTry 'powconv --help'.\n");
  EXPECT_EQ(RunOn(host, {"check", "/missing.pow"}), 1);
  EXPECT_TRUE(host.streams.errors.Take().starts_with("powconv: /missing.pow: "));
  // With standard output refusing its text, the failure still has to reach the error stream and
  // make the status 1.
  host.streams.output.Refuse({28, false});
  EXPECT_EQ(RunOn(host, {"--help"}), 1);
  EXPECT_EQ(host.streams.errors.Take(), "powconv: write error: injected refusal 28\n");
  EXPECT_EQ(host.streams.output.Take(), "");
}

}  // namespace
}  // namespace powconv
