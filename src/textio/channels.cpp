/*
 * Opens files and devices under numbers and moves bytes between them and the callers.
 * ChannelTable::Open chooses a device or a disk file from the name, NewChannel checks the number
 * and reserves the table slot, and the finished channel is added last, so a failed opening leaves
 * no entry behind. Writes go straight to the host or the console, while reads pass through a small
 * buffer that Refill fills when Available finds it used up. Closing commits an output file's
 * replacement unless a write failed; destroying a channel that was not closed discards it.
 */
#include "textio/channels.h"

#include <algorithm>

#include "errors/file_service.h"
#include "errors/memory_shortfall.h"
#include "files/dos_names.h"
#include "textio/console.h"

namespace powconv {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

ChannelKind KindOf(DeviceKind device) {
  switch (device) {
    case DeviceKind::kKeyboard:
      return ChannelKind::kKeyboard;
    case DeviceKind::kScreen:
      return ChannelKind::kScreen;
    case DeviceKind::kNull:
      return ChannelKind::kNull;
    case DeviceKind::kPrinter:
      return ChannelKind::kPrinter;
    case DeviceKind::kSerial:
      return ChannelKind::kSerial;
  }
  return ChannelKind::kNull;
}

ChannelMode ModeOf(char mode_letter) {
  if (mode_letter == 'I' || mode_letter == 'i') return ChannelMode::kInput;
  if (mode_letter == 'O' || mode_letter == 'o') return ChannelMode::kOutput;
  return ChannelMode::kOther;
}

// Step 1 of every opening: upper-cased ASCII, at most 255 characters, not empty.
std::string TypedName(std::string_view name) {
  std::string typed = TypedDosName(name);
  if (typed.empty()) RaiseError(kCodeBadFileName);
  return typed;
}

// Runs `call` through CallFileService; when it raises, `on_failure` runs before the failure
// goes on.
template <typename Call, typename OnFailure>
decltype(auto) CallOrElse(Call&& call, OnFailure&& on_failure) {
  try {
    return CallFileService(std::forward<Call>(call));
  } catch (...) {
    on_failure();
    throw;
  }
}

}  // namespace

// --- Channel ---

Channel::Channel(FileSystem& files, std::uint16_t number, ChannelKind kind, ChannelMode mode)
    : files_(files),
      number_(number),
      kind_(kind),
      mode_(mode),
      buffer_length_(kind == ChannelKind::kDiskFile ? kInputBufferLength : 1) {}

Channel::~Channel() { Discard(); }

// Mode and device must both permit the direction, so a serial port opened as kOther can be written
// and read.
bool Channel::CanOutput() const {
  return mode_ != ChannelMode::kInput && kind_ != ChannelKind::kKeyboard;
}

bool Channel::CanInput() const {
  return mode_ != ChannelMode::kOutput &&
         (kind_ == ChannelKind::kDiskFile || kind_ == ChannelKind::kKeyboard ||
          kind_ == ChannelKind::kSerial);
}

void Channel::Write(std::string_view bytes) {
  if (!CanOutput()) RaiseError(kCodeWrongChannelUse);
  if (bytes.empty()) return;
  switch (kind_) {
    case ChannelKind::kScreen:
      WriteToScreen(bytes);
      column_ = static_cast<std::uint16_t>(CurrentConsole().ScreenColumn());
      return;
    case ChannelKind::kNull:
      break;
    default: {
      if (handle_ == FileHandle::kNoFile) RaiseError(kCodeDeviceTimeout);
      std::string full_disk_message;
      // A write that raises or falls short sets write_failed_ before the exception leaves, and no
      // later success clears it: Close then drops the replacement rather than putting an
      // incomplete file in place of the old one.
      const std::size_t taken = CallOrElse(
          [&](HostStatus& status) {
            const std::size_t count = files_.Write(handle_, bytes, status);
            // Copied out because `status` is not reachable after the call, while the short count
            // is only judged there.
            full_disk_message = status.message;
            return count;
          },
          [&] { write_failed_ = true; });
      if (taken < bytes.size()) {
        write_failed_ = true;
        RaiseError(kCodeDiskFull, full_disk_message);
      }
    }
  }
  column_ = static_cast<std::uint16_t>(column_ + bytes.size());
}

// Splits at CR LF and prints no item for an empty line. "AB", CR LF, CR LF, "C" gives item AB, two
// NewLine calls, then item C. Text that ends in CR LF stops after its NewLine, without a further
// empty item.
void Channel::WriteToScreen(std::string_view bytes) {
  Console& console = CurrentConsole();
  ScreenPrintTarget screen(console);
  for (;;) {
    const std::size_t line_end = bytes.find(kLineEnd);
    if (line_end != 0) screen.PrintItem(bytes.substr(0, line_end));
    if (line_end == std::string_view::npos) return;
    console.NewLine();
    bytes.remove_prefix(line_end + kLineEnd.size());
    if (bytes.empty()) return;
  }
}

// An end mark is never passed: the returned view stops before it and Advance may not go beyond the
// view. The position therefore stays below filled_, no refill happens, and every later call is
// empty as well.
std::string_view Channel::Available() {
  if (!CanInput()) RaiseError(kCodeWrongChannelUse);
  if (position_ == filled_) Refill();
  const char* begin = buffer_.data() + position_;
  const char* end =
      std::find(begin, static_cast<const char*>(buffer_.data() + filled_), kEndOfFileMark);
  return {begin, static_cast<std::size_t>(end - begin)};
}

// A short block gets the end mark behind its last byte: 100 bytes read put it at index 100 and
// make filled_ 101, and an empty read puts it at index 0. A full block gets none, so the next
// refill finds out whether more follows. The positions change only after the read succeeded.
void Channel::Refill() {
  const std::size_t count = ReadBlock(buffer_length_);
  position_ = 0;
  filled_ = count;
  if (count < buffer_length_) buffer_[filled_++] = kEndOfFileMark;
}

std::size_t Channel::ReadBlock(std::size_t length) {
  if (kind_ == ChannelKind::kKeyboard) {
    buffer_[0] = CurrentConsole().TakeKeyByte();  // a device block is one byte
    return 1;
  }
  return CallFileService(
      [&](HostStatus& status) { return files_.Read(handle_, buffer_.data(), length, status); });
}

// The replacement moves into a local, so every way out, a throwing Finish or Commit included,
// destroys it. The handle belongs to the replacement and is forgotten first, which leaves the
// destructor's Discard nothing to close a second time.
void Channel::Close() {
  std::unique_ptr<Replacement> replacement = std::move(replacement_);
  if (!replacement) return Discard();
  handle_ = FileHandle::kNoFile;
  if (write_failed_) return;  // discarded with the replacement
  // Finish comes before Commit, with syncing asked for, so the new file is completed before it
  // takes the target's place.
  replacement->Finish({.times_of = std::nullopt, .sync = true});
  replacement->Commit();
  // The new file is in place; a folder that cannot be synced leaves nothing to undo.
  HostStatus ignored;
  files_.SyncFolder(replacement->folder()->handle(), ignored);
}

// A disk output handle is the replacement's and goes with it; only a handle the channel opened
// itself is closed here. Resetting both makes a second call do nothing, as when the destructor
// follows Close.
void Channel::Discard() {
  if (replacement_) {
    replacement_.reset();
  } else if (handle_ != FileHandle::kNoFile) {
    HostStatus ignored;
    files_.Close(handle_, ignored);
  }
  handle_ = FileHandle::kNoFile;
}

// --- ChannelTable ---

ChannelTable::ChannelTable(FileSystem& files, const Environment& environment)
    : files_(files), names_(files, environment) {}

ChannelTable::~ChannelTable() = default;

void ChannelTable::Open(char mode_letter, std::uint16_t number, std::string_view name,
                        const std::optional<FileInfo>& replacing) {
  const std::string typed = TypedName(name);
  std::unique_ptr<Channel> channel = ReservedDevice(typed)
                                         ? OpenDevice(mode_letter, number, typed)
                                         : OpenFile(mode_letter, number, typed, replacing);
  // NewChannel has reserved this slot, so adding the opened channel needs no new memory.
  channels_.push_back(std::move(channel));
}

std::unique_ptr<Channel> ChannelTable::NewChannel(std::uint16_t number, ChannelKind kind,
                                                  ChannelMode mode) {
  // Checked before the host opens anything for this channel, and it keeps numbers unique, which
  // lets Position stop at the first match.
  if (Find(number) != nullptr) RaiseError(kCodeChannelAlreadyOpen);
  return RaiseOnShortfall(kCodeNoRoomForText, [&] {
    channels_.reserve(channels_.size() + 1);
    return std::make_unique<Channel>(files_, number, kind, mode);
  });
}

// No handle has two meanings here: with a clean `status` the host has no such port, with a failed
// one it refused to open it. OpenDevice tells them apart.
FileHandle ChannelTable::OpenOwnPort(DeviceName device, DeviceAccess access, HostStatus& status) {
  const std::string path = files_.OwnPortPath(device);
  if (path.empty()) return FileHandle::kNoFile;
  return files_.OpenDevice(path, access, status);
}

bool ChannelTable::OpenMappedPort(Channel& channel, DeviceName device, DeviceAccess access) {
  const std::string path = names_.DevicePath(device);
  if (path.empty()) return false;
  CallFileService(
      [&](HostStatus& status) { channel.handle_ = files_.OpenDevice(path, access, status); });
  return true;
}

std::unique_ptr<Channel> ChannelTable::OpenDevice(char mode_letter, std::uint16_t number,
                                                  std::string_view name) {
  // Open comes here only after ReservedDevice recognised this same name, so the result holds a
  // value.
  const DeviceName device = *ReservedDevice(name);
  // A serial port can be open once, whatever the channel number; the unit is compared because two
  // channels may name the same port.
  if (device.kind == DeviceKind::kSerial &&
      std::ranges::any_of(channels_, [&](const std::unique_ptr<Channel>& open) {
        return open->kind() == ChannelKind::kSerial && open->unit_ == device.unit;
      })) {
    RaiseError(kCodeChannelAlreadyOpen);
  }
  auto channel = NewChannel(number, KindOf(device.kind), ModeOf(mode_letter));
  channel->unit_ = device.unit;
  if (device.kind == DeviceKind::kSerial) {
    // Options are read after NewChannel, so a number already in use is reported ahead of bad
    // options, and before the port is opened.
    const auto baud = SerialBaudRate(name);
    if (!baud) RaiseError(kCodeBadFileName);
    if (!OpenMappedPort(*channel, device, DeviceAccess::kReadWrite)) {
      // A port of the host's own that the machine does not have is not available either.
      HostStatus status;
      channel->handle_ = OpenOwnPort(device, DeviceAccess::kReadWrite, status);
      const bool missing =
          status.system_failure == kFileNotFound || status.system_failure == kPathNotFound;
      // No path for the port and a path that is not found both count as an unavailable device.
      // Another refusal, such as denied access, falls through to RaiseIfHostFailed and keeps the
      // host's own code.
      if (channel->handle_ == FileHandle::kNoFile && (!status.failed() || missing)) {
        RaiseError(kCodeDeviceNotAvailable);
      }
      RaiseIfHostFailed(status);
    }
    // A rate of 0 leaves the port's speed as it is.
    if (*baud != 0) {
      CallFileService(
          [&](HostStatus& status) { files_.SetBaudRate(channel->handle_, *baud, status); });
    }
  } else if (device.kind == DeviceKind::kPrinter) {
    // A printer without a device path fails at its first write, as a printer that never answers.
    // So does a printer port of the host's own that cannot be opened, as one never mapped.
    if (!OpenMappedPort(*channel, device, DeviceAccess::kWrite)) {
      HostStatus ignored;
      channel->handle_ = OpenOwnPort(device, DeviceAccess::kWrite, ignored);
    }
  }
  return channel;
}

std::unique_ptr<Channel> ChannelTable::OpenFile(char mode_letter, std::uint16_t number,
                                                std::string_view name,
                                                const std::optional<FileInfo>& replacing) {
  // An unknown letter is refused only after NewChannel, so a number already open is the failure
  // reported when both apply.
  const ChannelMode mode = ModeOf(mode_letter);
  auto channel = NewChannel(number, ChannelKind::kDiskFile, mode);
  if (mode == ChannelMode::kOther) RaiseError(kCodeWrongChannelUse);
  // A name the host keeps for a device is refused before anything is opened, as DOS refuses
  // a name it cannot take.
  if (names_.RefusesAnyComponent(name)) RaiseError(kCodeBadFileName);
  WalkedName walked =
      CallFileService([&](HostStatus& status) { return names_.Walk(name, status); });
  if (mode == ChannelMode::kInput) {
    OpenedInput input = CallFileService([&](HostStatus& status) {
      return OpenWalkedForReading(files_, std::move(walked), status);
    });
    channel->identity_ = input.identity;
    // Release hands the open file to the channel, whose Discard closes it from now on.
    channel->handle_ = input.file.Release();
  } else {
    // Refused as DOS refuses such a name, so that no host file named "*.POW" is made.
    if (walked.found.kind == FileKind::kMissing && IsBadNewFileName(walked.leaf)) {
      RaiseError(kCodeBadFileName);
    }
    std::optional<ExpectedFile> expected;
    if (replacing) expected = ExpectedFile{*replacing, false};
    channel->replacement_ = std::make_unique<Replacement>(files_, std::move(walked), expected);
    // Borrowed: the replacement keeps ownership, which is why Close and Discard do not pass this
    // handle to files_.Close.
    channel->handle_ = channel->replacement_->handle();
  }
  // A channel that fails from here on is destroyed on the way out, which closes its file and
  // discards its new file.
  CallFileService(
      [&](HostStatus& status) { files_.Seek(channel->handle_, SeekOrigin::kEnd, status); });
  CallFileService(
      [&](HostStatus& status) { files_.Seek(channel->handle_, SeekOrigin::kStart, status); });
  // Reading now turns an unreadable file into a failed opening instead of a failure at the first
  // use.
  if (mode == ChannelMode::kInput) channel->Refill();
  return channel;
}

ChannelTable::Channels::iterator ChannelTable::Position(std::uint16_t number) {
  return std::ranges::find_if(
      channels_, [&](const std::unique_ptr<Channel>& open) { return open->number() == number; });
}

// The channel leaves the table before it is closed, so its number is free again even when closing
// raises. The local pointer destroys it on every path. Only a Failure is held back when not
// reporting; another exception type goes on to the caller.
void ChannelTable::Remove(std::uint16_t number, bool reporting) {
  const auto found = Position(number);
  if (found == channels_.end()) return;
  std::unique_ptr<Channel> channel = std::move(*found);
  channels_.erase(found);
  // Saved before closing, because a swallowed failure would otherwise leave its traces in the
  // thread's state.
  const FailureState before = ThreadFailureState();
  try {
    channel->Close();
  } catch (const Failure&) {
    if (reporting) throw;
    ThreadFailureState() = before;  // closing reports nothing
  }
}

void ChannelTable::Close(std::uint16_t number) { Remove(number, false); }

void ChannelTable::CloseReporting(std::uint16_t number) { Remove(number, true); }

// Closes oldest first; each pass removes the front entry, so the loop ends even when closing fails
// quietly.
void ChannelTable::CloseAll() {
  while (!channels_.empty()) Close(channels_.front()->number());
}

Channel& ChannelTable::Output(std::uint16_t number) {
  Channel* channel = Find(number);
  if (channel == nullptr || !channel->CanOutput()) RaiseError(kCodeWrongChannelUse);
  return *channel;
}

Channel& ChannelTable::Input(std::uint16_t number) {
  Channel* channel = Find(number);
  if (channel == nullptr || !channel->CanInput()) RaiseError(kCodeWrongChannelUse);
  return *channel;
}

// The pointer stays good while other channels open or close, since the table moves only the owning
// pointers; it ends when this channel is closed.
Channel* ChannelTable::Find(std::uint16_t number) {
  const auto found = Position(number);
  return found == channels_.end() ? nullptr : found->get();
}

}  // namespace powconv
