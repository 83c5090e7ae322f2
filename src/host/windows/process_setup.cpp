/*
 * Names the stop events, then fills the gaps in the standard streams before setting their modes.
 */
#include "host/windows/process_setup.h"

#include "errors/stop_flag.h"
#include "host/windows/console_stop.h"
#include "host/windows/standard_streams.h"

namespace powconv {

void PrepareProcess() {
  SetSignalNamer(ConsoleStopName);
  KeepStandardStreamsTaken();
  PrepareStandardStreams();
}

}  // namespace powconv
