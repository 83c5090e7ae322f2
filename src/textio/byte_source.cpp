#include "textio/byte_source.h"

#include <cassert>
#include <cstring>

#include "errors/file_service.h"

namespace powconv {

MemoryByteSource::MemoryByteSource(std::string_view bytes)
    : rest_(bytes.substr(0, bytes.find(kEndOfFileMark))) {}

FileByteSource::FileByteSource(FileSystem& files, FileHandle file)
    : files_(files), file_(file), block_(new char[kFileBlockSize + kBlockSlack]) {
  ReadBlock();
  first_block_is_all_ = ended_;
}

void FileByteSource::ReadLaterBlock() {
  ReadBlock();
  later_block_read_ = true;
}

void FileByteSource::CopyAll(const std::function<bool(std::string_view)>& sink) {
  assert(!later_block_read_);
  later_block_read_ = true;
  for (std::size_t count = filled_; sink({block_.get(), count}) && count == kFileBlockSize;) {
    count = ReadIntoBlock();
  }
  filled_ = position_ = end_ = 0;
  ended_ = true;
}

std::size_t FileByteSource::ReadIntoBlock() {
  return CallFileService(
      [&](HostStatus& status) { return files_.Read(file_, block_.get(), kFileBlockSize, status); });
}

// A short block is the last one (the file system fills every block it can); an end mark ends the
// input too.
void FileByteSource::ReadBlock() {
  before_block_ += filled_;
  filled_ = ReadIntoBlock();
  std::memset(block_.get() + filled_, 0, kBlockSlack);
  position_ = 0;
  // memchr, as the C library searches a block many bytes at a time.
  const void* const mark =
      filled_ == 0 ? nullptr : std::memchr(block_.get(), kEndOfFileMark, filled_);
  end_ = mark == nullptr ? filled_
                         : static_cast<std::size_t>(static_cast<const char*>(mark) - block_.get());
  ended_ = filled_ < kFileBlockSize || end_ < filled_;
}

}  // namespace powconv
