// Where numeric fields are read from: an input channel with its 128-byte read-ahead, or a whole
// file held in memory by the batch command line.
#pragma once

#include <cstddef>
#include <string_view>

namespace powconv {

// The byte that ends the input wherever it stands.
inline constexpr char kEndOfFileMark = '\x1A';

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The bytes from the read position up to the next end mark or the end of what is buffered;
  // refills the buffer first when it is used up. Empty means the end of the input: the position
  // stands on an end mark, and every later call is empty too. A failed refill raises its code.
  virtual std::string_view Available() = 0;

  // Moves the read position `count` bytes on; `count` is at most Available().size().
  virtual void Advance(std::size_t count) = 0;

  // True on a device channel, where a carriage return or line feed ends a line alone.
  virtual bool IsDevice() const { return false; }
};

// A whole file in memory. The input ends at the first end mark or at the end of `bytes`, which
// must outlive the source.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes);
  std::string_view Available() override { return rest_; }
  void Advance(std::size_t count) override { rest_.remove_prefix(count); }

 private:
  std::string_view rest_;
};

}  // namespace powconv
