// The batch's host on Windows: the Windows file system, the console's stop events, and no
// limits to raise.
#pragma once

#include <cstddef>
#include <memory>

#include "cli/run_command_line.h"

namespace powconv {

class WindowsBatchHost final : public BatchHost {
 public:
  FileSystem& Files() override;
  const Environment& EnvironmentVariables() override;
  MessageStreams Streams() override;
  bool ErrorIsTerminal() override;
  bool OutputIsTerminal() override;
  // A process's handles are limited only by its memory (about 16 million), far more than a
  // batch holds.
  std::size_t SpareOpenFiles() override;
  // Windows' handle table grows as it is used, at no cost worth avoiding.
  void ReserveOpenFiles(std::size_t /*count*/) override {}
  // The console's stop events (StartConsoleStopHandler).
  void HearStopSignals(StopAction on_stop) override;
  // No pager yet on Windows: show's output stays on the console.
  std::unique_ptr<RunningPager> StartPager() override { return nullptr; }
};

}  // namespace powconv
