// How many times over the number sweeps run their base counts: once under AddressSanitizer,
// which slows them about tenfold, else four times.
#pragma once

namespace powconv::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSweepScale = 1;
#else
inline constexpr int kSweepScale = 4;
#endif

}  // namespace powconv::testing
