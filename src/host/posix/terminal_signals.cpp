#include "host/posix/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace powconv {

namespace {

constexpr std::array<int, 3> kTerminalSignals = {SIGWINCH, SIGTSTP, SIGCONT};

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t continued = 0;
int wake_pipe[2] = {-1, -1};  // the handler writes to [1]; waits poll [0]

extern "C" void RecordTerminalSignal(int signal_number) {
  if (signal_number == SIGWINCH) resized = 1;
  if (signal_number == SIGTSTP) stop_requested = 1;
  if (signal_number == SIGCONT) continued = 1;
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void ClearRecorded() {
  resized = 0;
  stop_requested = 0;
  continued = 0;
}

std::array<struct sigaction, kTerminalSignals.size()> previous{};
std::array<bool, kTerminalSignals.size()> installed{};

struct sigaction RecordingAction() {
  struct sigaction action {};
  action.sa_handler = RecordTerminalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call comes back to serve the signal
  return action;
}

void DrainWakePipe() {
  for (char drained; wake_pipe[0] >= 0 && read(wake_pipe[0], &drained, 1) == 1;) {
  }
}

}  // namespace

TerminalSignalCatcher::TerminalSignalCatcher() {
  ClearRecorded();
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  DrainWakePipe();
  const struct sigaction action = RecordingAction();
  for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
    sigaction(kTerminalSignals[i], nullptr, &previous[i]);
    installed[i] =
        previous[i].sa_handler != SIG_IGN && sigaction(kTerminalSignals[i], &action, nullptr) == 0;
  }
}

TerminalSignalCatcher::~TerminalSignalCatcher() {
  for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
    if (installed[i]) sigaction(kTerminalSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
}

TerminalSignals TakeTerminalSignals() {
  DrainWakePipe();
  TerminalSignals taken;
  taken.resized = resized != 0;
  taken.stop_requested = stop_requested != 0;
  taken.continued = continued != 0;
  ClearRecorded();
  return taken;
}

int TerminalSignalWakeDescriptor() { return wake_pipe[0]; }

namespace {
std::function<void()> service;
}  // namespace

void SetTerminalSignalService(std::function<void()> serve) { service = std::move(serve); }

void ServeTerminalSignals() {
  if (service) service();
}

int ServedTerminalSignalWakeDescriptor() { return service ? wake_pipe[0] : -1; }

void StopUntilContinued(int signal_number) {
  struct sigaction stop_by_default {};
  stop_by_default.sa_handler = SIG_DFL;
  struct sigaction before {};
  sigaction(signal_number, &stop_by_default, &before);
  sigset_t only;
  sigset_t mask_before;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, &mask_before);
  raise(signal_number);  // the process stops here until SIGCONT
  pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
  sigaction(signal_number, &before, nullptr);
}

}  // namespace powconv
