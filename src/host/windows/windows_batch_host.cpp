#include "host/windows/windows_batch_host.h"

#include "host/windows/console_stop.h"
#include "host/windows/windows_file_system.h"
#include "host/windows/process_environment.h"
#include "host/windows/standard_streams.h"

namespace powconv {

namespace {

// What a batch may hold open at once: the handles of its jobs waiting for their rename.
constexpr std::size_t kSpareHandles = 1U << 16U;

}  // namespace

FileSystem& WindowsBatchHost::Files() { return HostFileSystem(); }

const Environment& WindowsBatchHost::EnvironmentVariables() { return HostEnvironment(); }

MessageStreams WindowsBatchHost::Streams() { return StandardMessageStreams(); }

bool WindowsBatchHost::ErrorIsTerminal() { return StandardErrorIsTerminal(); }

bool WindowsBatchHost::OutputIsTerminal() { return StandardOutputIsTerminal(); }

std::size_t WindowsBatchHost::SpareOpenFiles() { return kSpareHandles; }

void WindowsBatchHost::HearStopSignals(StopAction on_stop) { StartConsoleStopHandler(on_stop); }

}  // namespace powconv
