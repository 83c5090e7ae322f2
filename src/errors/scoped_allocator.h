// A memory seam held for a scope: tests put an allocator that fails in place, and the one before
// comes back however the scope is left, a failing assertion included.
#pragma once

namespace powconv {

// While it lives, `Install` (a seam's setter, which returns the allocator it replaces) has put
// `replacement` in place; its end installs the one before again.
template <typename Allocator, Allocator (*Install)(Allocator)>
class ScopedAllocator {
 public:
  explicit ScopedAllocator(Allocator replacement) : previous_(Install(replacement)) {}
  ~ScopedAllocator() { Install(previous_); }
  ScopedAllocator(const ScopedAllocator&) = delete;
  ScopedAllocator& operator=(const ScopedAllocator&) = delete;

 private:
  Allocator previous_;
};

}  // namespace powconv
