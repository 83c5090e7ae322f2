#include "host/posix/posix_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "errors/memory_shortfall.h"
#include "errors/stop_flag.h"
#include "host/posix/key_reader.h"
#include "host/posix/stop_signals.h"
#include "host/posix/terminal_signals.h"
#include "screen/ansi_frame.h"
#include "screen/transcript.h"

namespace powconv {

namespace {

// Writes all of `bytes`, going on after interruptions and short writes; false on a failure
// that more trying would not mend, with errno telling which. A stop signal that interrupts a
// write to a stalled terminal ends it too: the run is to end at once.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EAGAIN) {
      pollfd wait{fd, POLLOUT, 0};
      if (poll(&wait, 1, -1) < 0 && errno != EINTR) return false;
    } else if (written == 0 || errno != EINTR) {
      if (written == 0) errno = EIO;
      return false;
    }
    if (StopRequested()) {
      errno = EINTR;
      return false;
    }
  }
  return true;
}

TerminalSize WindowSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {};
  return {size.ws_row, size.ws_col};
}

// Colours reset, wrapping on, the cursor visible: the terminal as a shell expects it.
constexpr std::string_view kEndCodes = "\x1b[0m\x1b[?7h\x1b[?25h";
constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr int kCursorReportWaitMs = 200;
// Room for the bytes of a frame that changes a few rows, and for the end codes.
constexpr std::size_t kFrameReserve = 4096;

// --- Giving the terminal back on a fault or exit() ---

// What a synchronous fault or exit() needs to give the terminal back, kept where an async-
// signal-safe handler can reach it.
struct GiveBackRecord {
  int keyboard_fd = -1;  // -1: nothing to give back
  int screen_fd = -1;    // -1: no screen to reset
  termios settings{};
};
GiveBackRecord give_back_record;

void GiveBackFromRecord() {
  const GiveBackRecord& record = give_back_record;
  if (record.keyboard_fd < 0) return;
  if (record.screen_fd >= 0) {
    [[maybe_unused]] const ssize_t ignored =
        write(record.screen_fd, kEndCodes.data(), kEndCodes.size());
  }
  tcsetattr(record.keyboard_fd, TCSANOW, &record.settings);
}

// --- The keyboard of a terminal in raw mode ---

class RawKeyboard {
 public:
  RawKeyboard(int fd, int screen_fd, const termios& original)
      : fd_(fd), screen_fd_(screen_fd), original_(original), raw_(original) {
    raw_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON | IXOFF);
    // Output stays as it was: frames hold no line feed to translate, and a transcript piped to
    // the same terminal (powconv | tee run.log) needs its line ends. ISIG stays too: Ctrl+C,
    // Ctrl+\ and Ctrl+Z are the terminal's signals, not keys.
    raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw_.c_cflag = (raw_.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    static const bool registered = std::atexit(GiveBackFromRecord) == 0;
    static_cast<void>(registered);
    TakeAgain();
  }
  ~RawKeyboard() { GiveBack(); }
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;

  bool InForeground() const { return tcgetpgrp(fd_) == getpgrp(); }

  // Raw mode (again). TCSANOW keeps the keys typed ahead.
  void TakeAgain() {
    if (raw_on_) return;
    tcsetattr(fd_, TCSANOW, &raw_);
    raw_on_ = true;
    give_back_record = {fd_, screen_fd_, original_};
    SetFaultAction(GiveBackFromRecord);
  }

  // The settings found at start. Also from the background: SIGTTOU, which would stop the
  // process there, is held back meanwhile.
  void GiveBack() {
    if (!raw_on_) return;
    raw_on_ = false;
    SetFaultAction(nullptr);
    give_back_record.keyboard_fd = -1;
    sigset_t hold;
    sigset_t before;
    sigemptyset(&hold);
    sigaddset(&hold, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &hold, &before);
    tcsetattr(fd_, TCSADRAIN, &original_);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

 private:
  int fd_;
  int screen_fd_;
  termios original_;
  termios raw_;
  bool raw_on_ = false;
};

// --- What a terminal's keyboard does on Ctrl+Z, a continue and a resize ---

// A terminal whose keys come from a file descriptor, held in raw mode when it is a terminal:
// the handling of the terminal signals is here, the screen's part of it in the hooks.
class KeyboardTerminal : public Terminal {
 public:
  // `original`: the settings of `input_fd` when it is a terminal, to be taken raw.
  KeyboardTerminal(int input_fd, int screen_fd, const std::optional<termios>& original)
      : keys_(input_fd, original ? KeySource::kTerminal : KeySource::kScript,
              original ? std::function<void()>([this] { HandleTerminalSignals(); })
                       : std::function<void()>()) {
    if (original) {
      signals_.emplace();
      keyboard_.emplace(input_fd, screen_fd, *original);
      // A slow opening or read of a file serves them as the key wait does.
      SetTerminalSignalService([this] { HandleTerminalSignals(); });
    }
  }
  ~KeyboardTerminal() override { SetTerminalSignalService(nullptr); }

  std::optional<Key> ReadKey() override {
    HandleTerminalSignals();
    return keys_.Next();
  }

 protected:
  KeyReader& keys() { return keys_; }
  bool KeysFromTerminal() const { return keyboard_.has_value(); }

  // Gives the keyboard back for good.
  void GiveBackKeyboard() {
    ended_ = true;
    SetTerminalSignalService(nullptr);
    if (keyboard_) keyboard_->GiveBack();
  }

  // Runs what the terminal signals that came ask for; returns at once when none came.
  void HandleTerminalSignals() {
    if (!keyboard_ || ended_) return;
    for (TerminalSignals signals = TakeTerminalSignals(); signals.any();
         signals = TakeTerminalSignals()) {
      bool take_back = signals.continued;
      if (signals.stop_requested) {
        BeforeGivingBack();
        keyboard_->GiveBack();
        StopUntilContinued(SIGTSTP);
        TakeTerminalSignals();  // the continue, and a resize meanwhile: taking back repaints
        take_back = true;
      }
      if (take_back) {
        TakeBackInForeground();
      } else {
        Resized();
      }
    }
  }

  // The screen's part: what it writes before the terminal is given back for a stop, after it
  // was taken again (which may have come with a resize), and on a resize.
  virtual void BeforeGivingBack() {}
  virtual void TakenBack() {}
  virtual void Resized() {}

 private:
  // Raw mode again once this process is the terminal's foreground. In the background it stops
  // as job control stops a background process that wants its terminal (SIGTTOU), until `fg`
  // continues it; a stop signal meanwhile leaves the terminal given back.
  void TakeBackInForeground() {
    while (!keyboard_->InForeground() && StopSignal() == 0) {
      StopUntilContinued(SIGTTOU);
      if (!TakeTerminalSignals().continued) break;  // not stopped: an orphaned process group
    }
    if (StopSignal() != 0) return;
    keyboard_->TakeAgain();
    TakenBack();
  }

  StopSignalCatcher stop_signals_;
  std::optional<TerminalSignalCatcher> signals_;
  std::optional<RawKeyboard> keyboard_;
  KeyReader keys_;
  bool ended_ = false;
};

// --- The tty ---

class TtyTerminal final : public KeyboardTerminal {
 public:
  TtyTerminal(int input_fd, int output_fd, const termios& original, TerminalSize size, int width)
      : KeyboardTerminal(input_fd, output_fd, original),
        output_fd_(output_fd),
        size_(size),
        width_(width) {
    bytes_.reserve(kFrameReserve);
    if (WriteAll(output_fd_, kCursorQuery)) {
      start_row_ = keys().AwaitCursorReport(kCursorReportWaitMs).value_or(0);
    }
  }

  ~TtyTerminal() override { GiveBack(); }

  ScreenStart Start() const override { return {start_row_, width_}; }

  void Present(const ScreenFrame& frame) override {
    HandleTerminalSignals();
    if (given_back_) return;
    last_ = frame;
    has_frame_ = true;
    Paint();
  }

  void Restore(const ScreenFrame* frame) override {
    if (frame != nullptr) {
      ScreenFrame last = *frame;
      last.cursor_shown = false;  // shown again with the end codes
      Present(last);
    }
    GiveBack();
  }

 private:
  // One write per frame; a frame that cannot be made or written leaves the screen unknown, so
  // the next one is drawn whole.
  void Paint() {
    bytes_.clear();
    const bool painted = OnShortfall(
        [&] {
          painter_.Paint(last_, size_, bytes_);
          return true;
        },
        [] { return false; });
    if (!painted || (!bytes_.empty() && !WriteAll(output_fd_, bytes_))) painter_.Forget();
  }

  // The cursor at its place, the end codes, and a line end unless the cursor stands at column
  // 0. Within the frame buffer's reserve, so that it asks for no memory on the way out.
  void GiveBackScreen() {
    bytes_.clear();
    painter_.PlaceCursor(bytes_);
    bytes_ += kEndCodes;
    if (has_frame_ && last_.cursor_column != 0) bytes_ += "\r\n";
    // Nothing more can be done for a terminal that takes no more bytes.
    static_cast<void>(WriteAll(output_fd_, bytes_));
    painter_.Forget();
  }

  void GiveBack() {
    if (given_back_) return;
    given_back_ = true;
    GiveBackScreen();
    GiveBackKeyboard();
  }

  void BeforeGivingBack() override { GiveBackScreen(); }
  void TakenBack() override { Resized(); }
  void Resized() override {
    size_ = WindowSize(output_fd_);
    painter_.Forget();
    if (has_frame_) Paint();
  }

  int output_fd_;
  TerminalSize size_;
  int width_;
  int start_row_ = 0;
  FramePainter painter_;
  ScreenFrame last_;
  bool has_frame_ = false;
  std::string bytes_;
  bool given_back_ = false;
};

// --- The transcript ---

class TranscriptTerminal final : public KeyboardTerminal {
 public:
  TranscriptTerminal(int input_fd, int output_fd, const std::optional<termios>& original)
      : KeyboardTerminal(input_fd, -1, original), transcript_([output_fd](std::string_view bytes) {
          return WriteAll(output_fd, bytes) ? std::string() : std::string(std::strerror(errno));
        }) {}
  ~TranscriptTerminal() override { transcript_.FlushQuietly(); }

  ScreenStart Start() const override { return {}; }

  std::optional<Key> ReadKey() override {
    transcript_.Flush();
    return KeyboardTerminal::ReadKey();
  }
  void Present(const ScreenFrame& /*frame*/) override { transcript_.Flush(); }
  void Restore(const ScreenFrame* /*frame*/) override {
    needs_fresh_line_ = KeysFromTerminal() && !transcript_.AtLineStart();
    transcript_.EndLine();
    transcript_.FlushQuietly();
    GiveBackKeyboard();
  }

  bool NeedsFreshLine() const override { return needs_fresh_line_; }

  void TranscribeText(std::string_view text) override { transcript_.Text(text); }
  void TranscribeNewLine() override { transcript_.NewLine(); }
  void TranscribeErase() override { transcript_.Erase(); }
  void TranscribeClear() override { transcript_.Clear(); }

 private:
  // After Ctrl+Z and fg the shell has written its own lines.
  void TakenBack() override { transcript_.RepeatLine(); }

  Transcript transcript_;
  bool needs_fresh_line_ = false;
};

std::optional<termios> TerminalSettings(int fd) {
  termios settings{};
  if (isatty(fd) == 0 || tcgetattr(fd, &settings) != 0) return std::nullopt;
  return settings;
}

}  // namespace

std::unique_ptr<Terminal> OpenTtyTerminal(int input_fd, int output_fd) {
  const std::optional<termios> original = TerminalSettings(input_fd);
  if (!original || isatty(output_fd) == 0) return nullptr;
  const char* const term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") throw TerminalIsDumb();
  const TerminalSize size = WindowSize(output_fd);
  const std::optional<int> width = ScreenWidthFor(size);
  if (!width) throw TerminalTooSmall();
  return std::make_unique<TtyTerminal>(input_fd, output_fd, *original, size, *width);
}

std::unique_ptr<Terminal> OpenTranscriptTerminal(int input_fd, int output_fd) {
  return std::make_unique<TranscriptTerminal>(input_fd, output_fd, TerminalSettings(input_fd));
}

std::unique_ptr<Terminal> OpenProcessTerminal() {
  if (auto tty = OpenTtyTerminal(STDIN_FILENO, STDOUT_FILENO)) return tty;
  return OpenTranscriptTerminal(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace powconv
