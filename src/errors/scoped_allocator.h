// A memory seam held for a scope: tests put an allocator that fails in place, and the one before
// comes back however the scope is left, a failing assertion included.
#pragma once

#include <type_traits>
#include <utility>

namespace powconv {

template <typename Allocator, auto& (*Seam)()>
class ScopedAllocator;

// The allocator a unit takes some memory through: its ordinary one, unless a ScopedAllocator
// holds another in place. Nothing else can replace it, so no replacement outlives its scope.
template <typename Allocator>
class AllocatorSeam {
 public:
  explicit constexpr AllocatorSeam(Allocator ordinary) : ordinary_(ordinary), current_(ordinary) {}

  Allocator current() const { return current_; }

 private:
  template <typename, auto& (*)()>
  friend class ScopedAllocator;

  // Puts `allocator` in place (null: the ordinary one) and returns the one it replaces.
  Allocator Install(Allocator allocator) {
    return std::exchange(current_, allocator != nullptr ? allocator : ordinary_);
  }

  Allocator ordinary_;
  Allocator current_;
};

// While it lives, the seam that `Seam()` gives holds `replacement`; its end puts the one before
// back.
template <typename Allocator, auto& (*Seam)()>
class ScopedAllocator {
 public:
  explicit ScopedAllocator(std::type_identity_t<Allocator> replacement)
      : previous_(Seam().Install(replacement)) {}
  ~ScopedAllocator() { Seam().Install(previous_); }
  ScopedAllocator(const ScopedAllocator&) = delete;
  ScopedAllocator& operator=(const ScopedAllocator&) = delete;

 private:
  Allocator previous_;
};

}  // namespace powconv
