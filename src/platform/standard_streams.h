// The process's standard streams, as the host file system's handles and as a terminal.
#pragma once

#include "platform/file_system.h"

namespace powconv {

// Standard input and output as handles for HostFileSystem()'s Read and Write; never closed.
FileHandle StandardInput();
FileHandle StandardOutput();

// True when standard error is a terminal, where a progress line may be rewritten in place.
bool StandardErrorIsTerminal();

}  // namespace powconv
