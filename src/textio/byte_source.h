// Where numeric fields are read from: an input channel with its 128-byte read-ahead, a file or
// stream read in blocks by the batch command line, or bytes held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "files/file_system.h"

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

// Bytes in memory. The input ends at the first end mark or at the end of `bytes`, which must
// outlive the source.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes);
  std::string_view Available() override { return rest_; }
  void Advance(std::size_t count) override { rest_.remove_prefix(count); }

 private:
  std::string_view rest_;
};

// A file or stream read in blocks of this size, so that memory stays one block whatever the
// input's size.
inline constexpr std::size_t kFileBlockSize = std::size_t{1} << 16;

// Zero bytes after the bytes read into a block, so that a reader may load whole words past the
// last text it takes from the block.
inline constexpr std::size_t kBlockSlack = 16;

// An open file or stream read through `files` block by block, from its current position on.
// The handle stays the caller's.
class FileByteSource final : public ByteSource {
 public:
  // Reads the first block at once: raises the code of a refused read.
  FileByteSource(FileSystem& files, FileHandle file);

  // In the header, so that a reader of this very class has the block's bytes without a call.
  std::string_view Available() override {
    if (position_ == end_ && !ended_) ReadLaterBlock();
    return AvailableInBlock();
  }
  void Advance(std::size_t count) override { position_ += count; }

  // Available() without a refill: empty when the block read is used up, though more may follow.
  std::string_view AvailableInBlock() const { return {block_.get() + position_, end_ - position_}; }
  // The read position in the block: it grows by each Advance, and the block stays while no
  // later one is read.
  const std::size_t& PositionInBlock() const { return position_; }

  // The first block as read, end marks and what follows them included; while no later block
  // was read.
  std::string_view FirstBlock() const { return {block_.get(), filled_}; }

  // True when the input ended within the first block: FirstBlock() is all of it.
  bool EndsInFirstBlock() const { return first_block_is_all_; }

  // How many bytes lie before the read position, from the first one read.
  std::uint64_t Offset() const { return before_block_ + position_; }

  // True when `text` lies within the block's bytes as read: kBlockSlack bytes follow it.
  bool HoldsInBlock(std::string_view text) const {
    const auto first = reinterpret_cast<std::uintptr_t>(block_.get());
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    return at >= first && at + text.size() <= first + filled_;
  }

  // True when the read position stands on an end mark (not at the end of the bytes).
  bool StandsOnEndMark() const { return position_ == end_ && end_ < filled_; }

  // Hands every byte of the input from the first on, end marks included, to `sink`, one block at
  // a time, until the input ends or `sink` returns false; only while no later block was read.
  // Raises the code of a refused read. Afterwards nothing more is available.
  void CopyAll(const std::function<bool(std::string_view)>& sink);

 private:
  void ReadBlock();
  // Out of line, so that Available() keeps a short path for the bytes of the block read.
  [[gnu::noinline]] void ReadLaterBlock();
  std::size_t ReadIntoBlock();

  FileSystem& files_;
  FileHandle file_;
  std::unique_ptr<char[]> block_;
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  std::uint64_t before_block_ = 0;  // the bytes of the blocks before this one
  std::size_t end_ = 0;             // the end mark in the block, or filled_
  bool ended_ = false;              // no block follows this one
  bool first_block_is_all_ = false;
  bool later_block_read_ = false;
};

}  // namespace powconv
