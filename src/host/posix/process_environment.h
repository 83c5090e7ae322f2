// The process's own environment, as the name mapping and the batch read it.
#pragma once

#include "files/host_names.h"

namespace powconv {

// The variables of this process (getenv); shared, never destroyed before the end.
const Environment& HostEnvironment();

}  // namespace powconv
