// How a POSIX call's failure (errno) becomes the HostStatus that the file service turns into the
// system's codes.
#pragma once

#include <string>

#include "files/file_system.h"

namespace powconv {

// The host's words for `error` ("No such file or directory").
std::string HostMessage(int error);

// Fills `status` for a call of `kind` that failed with `error`: its words, and the DOS failure
// or device failure it stands for. A missing `path` (ENOENT) is "file not found" only when its
// folder is there, else "path not found".
void FillStatus(HostStatus& status, int error, HostCallKind kind, const std::string& path = {});

}  // namespace powconv
