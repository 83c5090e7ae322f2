// A placeholder until the Windows file system adapter lands: HostFileSystem() refuses every
// call ("function not supported", the host's words saying why), so that powconv.exe links and
// runs its command line, and every file fails on its own line. Removed once the adapter is in.
#pragma once

#include "files/file_system.h"

namespace powconv {

// The process's file system: for now the placeholder above.
FileSystem& HostFileSystem();

}  // namespace powconv
