#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "platform/ansi_frame.h"
#include "platform/stop_signals.h"

namespace powconv {

// --- KeyDecoder ---

namespace {

constexpr char kEscape = 0x1B;

bool IsPrintable(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

DecodedKey Decoded(KeyKind kind, std::size_t length, char character = 0) {
  return {Key{kind, character}, length};
}

// The key of a CSI sequence (ESC [ parameters intermediates final) at the front of `bytes`;
// length 0 when it is not complete.
DecodedKey ControlSequence(std::string_view bytes) {
  // The Linux console's F1..F5 are ESC [ [ A..E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    return bytes.size() >= 4 ? Decoded(KeyKind::kIgnored, 4) : DecodedKey{};
  }
  std::size_t end = 2;
  while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
  if (end == bytes.size()) return {};
  const char final_byte = bytes[end];
  if (final_byte < 0x40 || final_byte > 0x7E) return Decoded(KeyKind::kIgnored, end);
  const bool left_arrow = end == 2 && final_byte == 'D';
  return Decoded(left_arrow ? KeyKind::kLeftArrow : KeyKind::kIgnored, end + 1);
}

// The key at the front of `bytes`, which start with ESC; length 0 when a sequence has begun
// and is not complete.
DecodedKey EscapeSequence(std::string_view bytes) {
  if (bytes.size() < 2) return {};
  if (bytes[1] == '[') return ControlSequence(bytes);
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return {};
    return Decoded(bytes[2] == 'D' ? KeyKind::kLeftArrow : KeyKind::kIgnored, 3);
  }
  return Decoded(KeyKind::kEscape, 1, kEscape);
}

}  // namespace

DecodedKey KeyDecoder::Decode(std::string_view bytes, bool more_may_follow) {
  const auto first = static_cast<unsigned char>(bytes.front());
  if (std::exchange(after_carriage_return_, false) && first == '\n') return {std::nullopt, 1};
  if (IsPrintable(first)) return Decoded(KeyKind::kCharacter, 1, bytes.front());
  switch (first) {
    case '\r':
      after_carriage_return_ = true;
      return Decoded(KeyKind::kEnter, 1, '\r');
    case '\n':
      return Decoded(KeyKind::kEnter, 1, '\r');
    case 0x08:
    case 0x7F:
      return Decoded(KeyKind::kBackspace, 1, 0x08);
    case kEscape: {
      const DecodedKey sequence = EscapeSequence(bytes);
      if (sequence.length != 0 || more_may_follow) return sequence;
      // An unfinished sequence with nothing more to come was a lone Esc.
      return Decoded(KeyKind::kEscape, 1, kEscape);
    }
    default:
      return Decoded(KeyKind::kIgnored, 1, bytes.front());
  }
}

namespace {

// Writes all of `bytes`, going on after interruptions and short writes; false on a failure
// that more trying would not mend.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      pollfd wait{fd, POLLOUT, 0};
      if (poll(&wait, 1, -1) < 0 && errno != EINTR) return false;
    } else if (written == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// --- Keys from a file descriptor ---

class KeyReader {
 public:
  // `escape_wait_ms`: how long to wait for the rest of a sequence begun by ESC.
  KeyReader(int fd, int escape_wait_ms) : fd_(fd), escape_wait_ms_(escape_wait_ms) {}

  std::optional<Key> Next() {
    for (;;) {
      ThrowIfStopRequested();
      if (pending_.empty()) {
        if (ended_) return std::nullopt;
        Fill(-1);
        continue;
      }
      DecodedKey decoded = decoder_.Decode(pending_, !ended_);
      if (decoded.length == 0) {
        if (Fill(escape_wait_ms_)) continue;
        decoded = decoder_.Decode(pending_, false);
      }
      pending_.erase(0, decoded.length);
      if (decoded.key) return decoded.key;
    }
  }

  // Waits up to `timeout_ms` for the terminal's answer to a cursor position request
  // (ESC [ row ; column R) and returns its row, 0-based. Keys around it stay typed ahead.
  std::optional<int> TakeCursorReport(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (const std::optional<int> row = CutCursorReport()) return row;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ended_ || StopSignal() != 0) return std::nullopt;
      Fill(static_cast<int>(left.count()));
    }
  }

 private:
  // Takes the first complete cursor position report out of the typed-ahead bytes.
  std::optional<int> CutCursorReport() {
    for (std::size_t start = pending_.find("\x1b["); start != std::string::npos;
         start = pending_.find("\x1b[", start + 1)) {
      std::size_t end = start + 2;
      int row = 0;
      while (end < pending_.size() && IsDigit(pending_[end]))
        row = row * 10 + (pending_[end++] - '0');
      if (end == start + 2 || end >= pending_.size() || pending_[end] != ';') continue;
      ++end;
      const std::size_t column_start = end;
      while (end < pending_.size() && IsDigit(pending_[end])) ++end;
      if (end == column_start || end >= pending_.size() || pending_[end] != 'R') continue;
      pending_.erase(start, end + 1 - start);
      return row - 1;
    }
    return std::nullopt;
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // Waits up to `timeout_ms` (-1: no limit) for bytes or a stop signal; true when bytes came.
  bool Fill(int timeout_ms) {
    std::array<pollfd, 2> waits = {pollfd{fd_, POLLIN, 0}, pollfd{StopWakeDescriptor(), POLLIN, 0}};
    const nfds_t count = waits[1].fd >= 0 ? 2 : 1;
    if (poll(waits.data(), count, timeout_ms) <= 0) return false;
    if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    std::array<char, 256> bytes{};
    const ssize_t count_read = read(fd_, bytes.data(), bytes.size());
    if (count_read > 0) {
      pending_.append(bytes.data(), static_cast<std::size_t>(count_read));
      return true;
    }
    if (count_read == 0 || errno != EINTR) ended_ = true;
    return false;
  }

  int fd_;
  int escape_wait_ms_;
  KeyDecoder decoder_;
  std::string pending_;
  bool ended_ = false;
};

// --- The tty ---

constexpr int kEscapeWaitMs = 50;
constexpr int kCursorReportWaitMs = 200;
constexpr std::string_view kStartCodes = "\x1b[?7l\x1b[?25l";  // no wrapping, cursor hidden
constexpr std::string_view kEndCodes = "\x1b[0m\x1b[?7h\x1b[?25h";

class TtyTerminal;
TtyTerminal* open_tty = nullptr;  // for the exit handler

class TtyTerminal final : public Terminal {
 public:
  TtyTerminal(int input_fd, int output_fd, const termios& original)
      : input_fd_(input_fd),
        output_fd_(output_fd),
        original_(original),
        keys_(input_fd, kEscapeWaitMs) {
    termios raw = original;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(input_fd_, TCSANOW, &raw);  // TCSANOW keeps the keys typed ahead
    winsize size{};
    if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) visible_rows_ = size.ws_row;
    WriteAll(output_fd_, kStartCodes);
    if (WriteAll(output_fd_, "\x1b[6n")) {
      start_row_ = keys_.TakeCursorReport(kCursorReportWaitMs).value_or(0);
    }
    open_tty = this;
    static const bool registered = std::atexit([] {
                                     if (open_tty != nullptr) open_tty->GiveBack();
                                   }) == 0;
    static_cast<void>(registered);
  }

  ~TtyTerminal() override {
    GiveBack();
    if (open_tty == this) open_tty = nullptr;
  }

  ScreenStart Start() const override { return {start_row_, 80}; }

  std::optional<Key> ReadKey() override { return keys_.Next(); }

  void Present(const ScreenFrame& frame) override {
    if (given_back_) return;
    std::string bytes;
    EncodeFrame(frame, shown_ ? &*shown_ : nullptr, visible_rows_, bytes);
    if (bytes.empty()) return;
    // A frame that could not be written leaves the screen unknown: the next one is drawn whole.
    if (WriteAll(output_fd_, bytes)) {
      shown_ = frame;
    } else {
      shown_.reset();
    }
  }

  void Restore(const ScreenFrame& frame) override {
    ScreenFrame last = frame;
    last.cursor_shown = false;  // shown again below with the end codes
    Present(last);
    GiveBack();
  }

  // Colours reset, wrapping on, the cursor visible where it stands, the saved terminal settings.
  void GiveBack() {
    if (given_back_) return;
    given_back_ = true;
    WriteAll(output_fd_, kEndCodes);
    tcsetattr(input_fd_, TCSADRAIN, &original_);
  }

 private:
  int input_fd_;
  int output_fd_;
  termios original_;
  StopSignalCatcher stop_signals_;
  KeyReader keys_;
  int visible_rows_ = kScreenRows;
  int start_row_ = 0;
  std::optional<ScreenFrame> shown_;
  bool given_back_ = false;
};

// --- Headless ---

class HeadlessTerminal final : public Terminal {
 public:
  HeadlessTerminal(int input_fd, int output_fd)
      : output_fd_(output_fd), keys_(input_fd, /*escape_wait_ms=*/0) {}
  ~HeadlessTerminal() override { Flush(); }

  ScreenStart Start() const override { return {}; }

  std::optional<Key> ReadKey() override {
    Flush();
    return keys_.Next();
  }
  void Present(const ScreenFrame& /*frame*/) override { Flush(); }
  void Restore(const ScreenFrame& /*frame*/) override { Flush(); }

  void TranscribeText(std::string_view text) override { transcript_ += text; }
  void TranscribeNewLine() override { transcript_ += '\n'; }
  void TranscribeErase() override { transcript_ += "\b \b"; }

 private:
  // A transcript that cannot be written is dropped: the run goes on without it.
  void Flush() {
    if (transcript_.empty()) return;
    WriteAll(output_fd_, transcript_);
    transcript_.clear();
  }

  int output_fd_;
  StopSignalCatcher stop_signals_;
  KeyReader keys_;
  std::string transcript_;
};

}  // namespace

std::unique_ptr<Terminal> OpenTtyTerminal(int input_fd, int output_fd) {
  termios original{};
  if (isatty(input_fd) == 0 || isatty(output_fd) == 0 || tcgetattr(input_fd, &original) != 0) {
    return nullptr;
  }
  return std::make_unique<TtyTerminal>(input_fd, output_fd, original);
}

std::unique_ptr<Terminal> OpenHeadlessTerminal(int input_fd, int output_fd) {
  return std::make_unique<HeadlessTerminal>(input_fd, output_fd);
}

std::unique_ptr<Terminal> OpenProcessTerminal() {
  if (auto tty = OpenTtyTerminal(STDIN_FILENO, STDOUT_FILENO)) return tty;
  return OpenHeadlessTerminal(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace powconv
