/*
 * Sets process-wide signal dispositions, the signal namer and the standard descriptors, so that
 * later opens and writes meet them.
 */
#include "host/posix/process_setup.h"

#include "errors/stop_flag.h"
#include "host/posix/process_limits.h"
#include "host/posix/standard_streams.h"
#include "host/posix/stop_signals.h"

namespace powconv {

void PrepareProcess() {
  SetSignalNamer(PosixSignalName);
  IgnoreBrokenPipe();
  IgnoreFileSizeSignal();
  KeepStandardStreamsTaken();
}

}  // namespace powconv
