/*
 * Answers the batch's calls by handing them to the host's free functions. What it keeps is the
 * fallback signal catcher and the descriptor count that SpareOpenFiles takes and ReserveOpenFiles
 * builds on, so SpareOpenFiles has to run first.
 */
#include "host/posix/posix_batch_host.h"

#include <exception>

#include "host/posix/pager.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/process_environment.h"
#include "host/posix/process_limits.h"
#include "host/posix/standard_streams.h"
#include "host/posix/temp_file_cleanup.h"

namespace powconv {

FileSystem& PosixBatchHost::Files() { return HostFileSystem(); }

const Environment& PosixBatchHost::EnvironmentVariables() { return HostEnvironment(); }

MessageStreams PosixBatchHost::Streams() { return StandardMessageStreams(); }

bool PosixBatchHost::ErrorIsTerminal() { return StandardErrorIsTerminal(); }

bool PosixBatchHost::OutputIsTerminal() { return StandardOutputIsTerminal(); }

std::size_t PosixBatchHost::SpareOpenFiles() {
  const std::size_t limit = RaiseOpenFileLimit();
  open_at_start_ = OpenDescriptorCount();
  // A limit of 1024 with 5 open gives 1019; the test keeps the unsigned difference from wrapping.
  return limit > open_at_start_ ? limit - open_at_start_ : 0;
}

void PosixBatchHost::ReserveOpenFiles(std::size_t count) {
  // Without the qualifier the name would find this method and recurse without end.
  powconv::ReserveOpenFiles(open_at_start_ + count);
}

void PosixBatchHost::HearStopSignals(StopAction on_stop) {
  try {
    StartTempFileCleanup(on_stop);
  } catch (const std::exception&) {
    catcher_.emplace();
  }
}

std::unique_ptr<RunningPager> PosixBatchHost::StartPager() {
  const std::optional<PagerCommand> command = ChoosePager(HostEnvironment());
  if (!command) return nullptr;
  return Pager::Start(*command);
}

}  // namespace powconv
