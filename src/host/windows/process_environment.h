// The process's own environment on Windows, as the name mapping and the batch read it.
#pragma once

#include "files/host_names.h"

namespace powconv {

// The variables of this process (GetEnvironmentVariableW), names and values as WTF-8; a name
// that is not WTF-8 is not set. Shared, never destroyed before the end.
const Environment& HostEnvironment();

}  // namespace powconv
