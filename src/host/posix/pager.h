// Long output at a terminal through the user's pager, as git does it: the PAGER setting run by
// the shell, else less -FRX (which prints short output directly and keeps colours and the
// screen). Nothing from the output, and no file name, is ever put into the command.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_command_line.h"
#include "files/host_names.h"

namespace powconv {

// The program and arguments of a pager.
struct PagerCommand {
  std::vector<std::string> arguments;
  bool operator==(const PagerCommand&) const = default;
};

// The pager `environment` asks for: PAGER through "/bin/sh -c" when it is set; none when it is
// empty or "cat"; "less -FRX" when it is not set (found on PATH when started).
std::optional<PagerCommand> ChoosePager(const Environment& environment);

// A pager running with standard output, and standard error when it is a terminal, going into it.
class Pager final : public RunningPager {
 public:
  // Starts `command`, with LESS=FRX and LV=-c when those are not set, as git gives them; from
  // then on this process ignores SIGINT and SIGQUIT, which are the pager's keys.
  // Null when it cannot be started (not installed, no process to be had): the output then stays
  // where it was.
  static std::unique_ptr<Pager> Start(const PagerCommand& command);

  // Ends the output (standard output and error closed, so the pager sees its end) and waits
  // until the user has left the pager.
  ~Pager() override;
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

 private:
  Pager(int process, bool error_to_pager) : process_(process), error_to_pager_(error_to_pager) {}
  int process_;
  bool error_to_pager_;
};

}  // namespace powconv
