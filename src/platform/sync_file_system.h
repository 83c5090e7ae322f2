// One flush for many files: after writing a batch of temporary files, a single call forces all
// their data to the medium instead of one sync per file.
#pragma once

#include <string>

#include "errors/file_service.h"

namespace powconv {

// Forces every written file of the file system that holds `folder` to the medium: 3 when the
// folder does not exist, device failure 10 when the medium fails to take the data, 31 for
// another refusal.
void SyncFileSystemOf(const std::string& folder, HostStatus& status);

}  // namespace powconv
