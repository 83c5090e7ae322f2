// The process's limits that a batch meets: open files and the file-size signal.
#pragma once

#include <cstddef>

namespace powconv {

// Raises the soft limit of open files to the hard one and returns the limit in force: a batch
// holds open files for every job waiting for its rename.
std::size_t RaiseOpenFileLimit();

// How many descriptors the process holds open now: what a batch cannot use of its limit.
std::size_t OpenDescriptorCount();

// Grows the process's table of open files to hold `count` at once (at most the limit), now.
// Call before any thread starts: the table then grows once and at no cost, where each growth
// with several threads waits for all of them to pass a quiet point (milliseconds on a virtual
// machine), stopping every open on the way. Never fails: without it, opens only wait.
void ReserveOpenFiles(std::size_t count);

// Lets a write beyond the file-size limit fail with EFBIG instead of killing the process. Call
// once at start.
void IgnoreFileSizeSignal();

}  // namespace powconv
