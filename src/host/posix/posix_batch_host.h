// The batch's host on POSIX: the POSIX file system, its open-file limits and the stop signals.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "cli/run_command_line.h"
#include "host/posix/stop_signals.h"

namespace powconv {

class PosixBatchHost final : public BatchHost {
 public:
  FileSystem& Files() override;
  const Environment& EnvironmentVariables() override;
  MessageStreams Streams() override;
  bool ErrorIsTerminal() override;
  bool OutputIsTerminal() override;
  std::size_t SpareOpenFiles() override;
  void ReserveOpenFiles(std::size_t count) override;
  // The signal thread of StartTempFileCleanup; where it cannot be had, a StopSignalCatcher.
  void HearStopSignals(StopAction on_stop) override;
  std::unique_ptr<RunningPager> StartPager() override;

 private:
  std::size_t open_at_start_ = 0;
  std::optional<StopSignalCatcher> catcher_;
};

}  // namespace powconv
