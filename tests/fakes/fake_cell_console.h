// A console of cells for tests: a window of cells the terminal writes, the events it is to
// read, and a record of every call.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "errors/stop_flag.h"
#include "screen/cell_console.h"

namespace powconv {

// What happens at a NextEvent: an event, the window resized to a size, or a stop signal.
struct ConsoleResize {
  TerminalSize size;
};
struct ConsoleStop {
  int signal_number;
};
using ConsoleScriptItem = std::variant<ConsoleEvent, ConsoleResize, ConsoleStop>;

// A key pressed: the event of a key down.
inline ConsoleScriptItem KeyDown(std::uint16_t virtual_key, char16_t character = 0,
                                 std::uint32_t modifiers = 0, std::uint16_t repeat_count = 1) {
  return ConsoleEvent{ConsoleEvent::Kind::kKey,
                      {true, virtual_key, character, modifiers, repeat_count}};
}

class FakeCellConsole final : public CellConsole {
 public:
  struct Write {
    int row;
    int column;
    std::vector<ConsoleCell> cells;
  };
  // What the calls did, shared with the test that handed the console away.
  struct Record {
    TerminalSize size;
    std::vector<ConsoleCell> window;  // the window of size.rows x size.columns cells
    std::vector<Write> writes;
    int cursor_row = -1;
    int cursor_column = -1;
    bool cursor_shown = false;
    int takes = 0;
    int give_backs = 0;
    bool taken() const { return takes > give_backs; }
    const ConsoleCell& at(int row, int column) const {
      return window[static_cast<std::size_t>(row * size.columns + column)];
    }
  };

  FakeCellConsole(Record& record, TerminalSize size, std::deque<ConsoleScriptItem> script,
                  int cursor_row = 0)
      : record_(record), script_(std::move(script)), cursor_row_(cursor_row) {
    Resize(size);
  }

  TerminalSize WindowSize() override { return record_.size; }
  int Take() override {
    ++record_.takes;
    return cursor_row_;
  }
  void GiveBack() override { ++record_.give_backs; }
  void WriteCells(int row, int column, std::span<const ConsoleCell> cells) override {
    record_.writes.push_back({row, column, {cells.begin(), cells.end()}});
    for (std::size_t i = 0; i < cells.size(); ++i) {
      record_.window[static_cast<std::size_t>(row * record_.size.columns + column) + i] = cells[i];
    }
  }
  void SetCursor(int row, int column, bool shown) override {
    record_.cursor_row = row;
    record_.cursor_column = column;
    record_.cursor_shown = shown;
  }
  std::optional<ConsoleEvent> NextEvent() override {
    if (script_.empty()) return std::nullopt;
    const ConsoleScriptItem item = script_.front();
    script_.pop_front();
    if (const auto* resize = std::get_if<ConsoleResize>(&item)) {
      Resize(resize->size);
      return ConsoleEvent{ConsoleEvent::Kind::kResize, {}};
    }
    if (const auto* stop = std::get_if<ConsoleStop>(&item)) {
      RecordStop(stop->signal_number);
      ThrowIfStopRequested();
    }
    return std::get<ConsoleEvent>(item);
  }

 private:
  void Resize(TerminalSize size) {
    record_.size = size;
    record_.window.assign(static_cast<std::size_t>(size.rows * size.columns), {u'?', 0});
  }

  Record& record_;
  std::deque<ConsoleScriptItem> script_;
  int cursor_row_;
};

}  // namespace powconv
