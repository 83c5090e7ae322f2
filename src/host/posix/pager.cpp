#include "host/posix/pager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace powconv {

namespace {

// The process's environment with LESS and LV added where they are not set.
std::vector<std::string> PagerEnvironment() {
  std::vector<std::string> variables;
  bool has_less = false;
  bool has_lv = false;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    variables.emplace_back(*variable);
    has_less = has_less || std::strncmp(*variable, "LESS=", 5) == 0;
    has_lv = has_lv || std::strncmp(*variable, "LV=", 3) == 0;
  }
  if (!has_less) variables.emplace_back("LESS=FRX");
  if (!has_lv) variables.emplace_back("LV=-c");
  return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns `command` reading from `input`, with the signals this process ignores or blocks back
// to their defaults; the process id, or -1.
pid_t Spawn(const PagerCommand& command, int input) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal_number : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTERM, SIGHUP}) {
    sigaddset(&defaults, signal_number);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> arguments = command.arguments;
  std::vector<std::string> variables = PagerEnvironment();
  pid_t process = -1;
  const int failure = posix_spawnp(&process, arguments[0].c_str(), &actions, &attributes,
                                   Pointers(arguments).data(), Pointers(variables).data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failure == 0 ? process : -1;
}

}  // namespace

std::optional<PagerCommand> ChoosePager(const Environment& environment) {
  const std::optional<std::string> pager = environment.Get("PAGER");
  if (!pager) return PagerCommand{{"less", "-FRX"}};
  if (pager->empty() || *pager == "cat") return std::nullopt;
  return PagerCommand{{"/bin/sh", "-c", *pager}};
}

std::unique_ptr<Pager> Pager::Start(const PagerCommand& command) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  const pid_t process = Spawn(command, ends[0]);
  close(ends[0]);
  if (process < 0) {
    close(ends[1]);
    return nullptr;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(ends[1], STDOUT_FILENO);
  const bool error_to_pager = isatty(STDERR_FILENO) == 1;
  if (error_to_pager) dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  // The keys that stop a program are the pager's now; leaving it ends the output.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  return std::unique_ptr<Pager>(new Pager(process, error_to_pager));
}

Pager::~Pager() {
  std::fflush(stdout);
  std::fflush(stderr);
  // The pager sees the end of its input only when no descriptor of the pipe is left open here.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    if (error_to_pager_) dup2(null, STDERR_FILENO);
    close(null);
  }
  while (waitpid(process_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace powconv
