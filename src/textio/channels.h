// Files and devices opened by number. Output goes to the host at once, one write per call;
// input is read ahead in blocks of 128 bytes. A name is walked once, at the opening, to its open
// folder and leaf. A disk file opened for output is written as a Replacement (replacement.h):
// a new file beside it, which replaces it only when the channel is closed after every write
// succeeded: until then the old file stays as it was, and a failed or interrupted run leaves it
// untouched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "files/host_names.h"
#include "files/replacement.h"
#include "textio/byte_source.h"

namespace powconv {

inline constexpr std::size_t kInputBufferLength = 128;

enum class ChannelKind : std::uint8_t { kDiskFile, kKeyboard, kScreen, kNull, kPrinter, kSerial };

// kOther: a device opened with a mode letter other than "I" or "O"; what the device can do
// decides alone.
enum class ChannelMode : std::uint8_t { kInput, kOutput, kOther };

class Channel final : public ByteSource {
 public:
  Channel(FileSystem& files, std::uint16_t number, ChannelKind kind, ChannelMode mode);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() override;

  std::uint16_t number() const { return number_; }
  ChannelKind kind() const { return kind_; }
  ChannelMode mode() const { return mode_; }
  bool CanOutput() const;
  bool CanInput() const;

  // Hands `bytes` to the file or device in one host write (nothing for an empty text). Raises
  // 54 on a channel without output, 61 when the host takes fewer bytes, 24 on a printer with no
  // device path, the host's code on a refusal; the column counts the bytes only on success.
  // On "SCRN:" the bytes are screen output on the current console instead: each CR LF a
  // NewLine, the text between them an item that starts a new row when it does not fit; the
  // column is then the screen column.
  void Write(std::string_view bytes);

  // The bytes written since the last line end, kept by the print operations.
  std::uint16_t& Column() { return column_; }

  // ByteSource: raises 54 on a channel without input, and a refused refill's code. "KYBD:"
  // gives the current console's keys one byte at a time as typed, without echo, and throws
  // KeyboardClosed when the keys run out.
  std::string_view Available() override;
  void Advance(std::size_t count) override { position_ += count; }
  bool IsDevice() const override { return kind_ != ChannelKind::kDiskFile; }

  // The file an "I" disk channel reads (device and inode); nullopt for any other channel.
  const std::optional<FileInfo>& identity() const { return identity_; }

 private:
  friend class ChannelTable;

  void WriteToScreen(std::string_view bytes);
  // Reads the next block (128 bytes on a disk file, 1 on a device) and places the end mark after
  // a short one.
  void Refill();
  std::size_t ReadBlock(std::size_t length);
  // Closes the host file; the new file replaces its target unless a write failed. Raises the
  // failure of a replacement that could not be made (the target is left as it was).
  void Close();
  // Closes the host file and discards the new file, reporting nothing.
  void Discard();

  FileSystem& files_;
  std::uint16_t number_;
  ChannelKind kind_;
  ChannelMode mode_;
  std::uint8_t unit_ = 0;                    // printer or serial port number
  FileHandle handle_ = FileHandle::kNoFile;  // the replacement's, for disk output
  std::unique_ptr<Replacement> replacement_;
  std::optional<FileInfo> identity_;
  bool write_failed_ = false;
  std::uint16_t column_ = 0;
  std::size_t buffer_length_;
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  std::array<char, kInputBufferLength + 1> buffer_{};  // room for the end mark
};

// The open channels, oldest first, on one file system.
class ChannelTable {
 public:
  ChannelTable(FileSystem& files, const Environment& environment);
  // Discards whatever is still open: temporary files are removed, nothing is replaced.
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // Opens `name` as channel `number` in mode "I" or "O" (either case). The checks, the first
  // failure winning: an empty name 64; a reserved device name opens that device (55 when the
  // number or the serial port is open, 14 without memory, 64 for bad serial options, 68 for a
  // serial port with no device path); the number already open 55; no memory 14; another letter
  // 54; "I" on a missing file 53; the host's code for any other refusal; "O" creating a file
  // under a name DOS refuses (IsBadNewFileName) 64, where an existing file of any name is found
  // and replaced. "I" reads the first 128 bytes at once. A failed opening registers nothing and
  // leaves no file behind. "O" with `replacing` (the dialogue's kept name) must find that very file
  // (device and inode), else 75, and at the closing it must still be the file found at the opening,
  // else 75.
  void Open(char mode_letter, std::uint16_t number, std::string_view name,
            const std::optional<FileInfo>& replacing = std::nullopt);

  // Closes the channel; an unknown number does nothing. Reports nothing.
  void Close(std::uint16_t number);
  // Closes the channel as Close does, then raises the code of a replacement that failed: the
  // temporary file is gone and the target is as it was, so the new file was not written.
  void CloseReporting(std::uint16_t number);
  void CloseAll();

  // The channel for text output or numeric input: 54 when it is not open or cannot serve it.
  Channel& Output(std::uint16_t number);
  Channel& Input(std::uint16_t number);

  // The open channel with this number, or nullptr.
  Channel* Find(std::uint16_t number);
  std::size_t size() const { return channels_.size(); }

 private:
  using Channels = std::vector<std::unique_ptr<Channel>>;

  // Where the channel with this number stands in the table, or the end.
  Channels::iterator Position(std::uint16_t number);
  // Takes the channel out of the table and closes it; a failed replacement raises its code
  // when `reporting`, and is forgotten (the failure state as before) otherwise.
  void Remove(std::uint16_t number, bool reporting);
  std::unique_ptr<Channel> NewChannel(std::uint16_t number, ChannelKind kind, ChannelMode mode);
  // Opens the host's own port for `device` when the host has one (FileSystem::OwnPortPath),
  // else returns no handle; a refusal is left in `status`.
  FileHandle OpenOwnPort(DeviceName device, DeviceAccess access, HostStatus& status);
  // Opens the path the environment maps `device` to (HostNames::DevicePath) on `channel`,
  // raising the code of a refusal; false, with nothing opened, when `device` is not mapped.
  bool OpenMappedPort(Channel& channel, DeviceName device, DeviceAccess access);
  std::unique_ptr<Channel> OpenDevice(char mode_letter, std::uint16_t number,
                                      std::string_view name);
  std::unique_ptr<Channel> OpenFile(char mode_letter, std::uint16_t number, std::string_view name,
                                    const std::optional<FileInfo>& replacing);

  FileSystem& files_;
  HostNames names_;
  Channels channels_;
};

}  // namespace powconv
