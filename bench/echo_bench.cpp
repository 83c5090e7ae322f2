// Bytes sent to a terminal per echoed key: an answer typed at the dialogue's name prompt, drawn
// by the frame painter, beside a reference in the same run that redraws each changed row whole.
// The counter bytes_per_key is the figure; the time is per typed answer.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>

#include "screen/ansi_frame.h"
#include "screen/key_decoder.h"
#include "screen/terminal.h"
#include "textio/console.h"

namespace powconv {
namespace {

constexpr std::string_view kPrompt = "NAME OF SYSTEM FILE TO LOAD...(B:file.POW) ";
// Typed from column 47, it ends before the right edge: no echo wraps or scrolls.
constexpr std::string_view kAnswer = "B:\\CABLES\\NORTH\\FEEDER7.POW\r";

// The old way: every row that differs redrawn from its first column, in its colours.
void PaintChangedRowsWhole(const ScreenFrame& frame, const ScreenFrame* previous,
                           std::string& out) {
  for (int row = 0; row < kScreenRows; ++row) {
    bool differs = previous == nullptr;
    for (int column = 0; column < frame.width && !differs; ++column) {
      differs = frame.at(row, column) != previous->at(row, column);
    }
    if (!differs) continue;
    out += "\x1b[" + std::to_string(row + 1) + ";1H";
    int attribute = -1;
    for (int column = 0; column < frame.width; ++column) {
      const Cell& cell = frame.at(row, column);
      if (cell.attribute != attribute) out += AttributeCodes(cell.attribute);
      attribute = cell.attribute;
      out += Cp437Glyph(static_cast<std::uint8_t>(cell.character));
    }
  }
  out += "\x1b[0m\x1b[" + std::to_string(frame.cursor_row + 1) + ";" +
         std::to_string(frame.cursor_column + 1) + "H";
}

// A terminal that types kAnswer and counts what each frame costs on a window of `size`.
class CountingTerminal final : public Terminal {
 public:
  CountingTerminal(TerminalSize size, bool whole_rows) : size_(size), whole_rows_(whole_rows) {}

  ScreenStart Start() const override { return {}; }
  std::optional<Key> ReadKey() override {
    if (typed_ == kAnswer.size()) return std::nullopt;
    counting_ = true;  // the frames before the first key draw the prompt, not an echo
    return decoder_.Decode(kAnswer.substr(typed_++), false).key;
  }
  void Present(const ScreenFrame& frame) override {
    bytes_.clear();
    if (whole_rows_) {
      PaintChangedRowsWhole(frame, previous_ ? &*previous_ : nullptr, bytes_);
      previous_ = frame;
    } else {
      painter_.Paint(frame, size_, bytes_);
    }
    if (counting_) sent_ += bytes_.size();
  }
  void Restore(const ScreenFrame*) override {}

  std::size_t sent() const { return sent_; }

 private:
  TerminalSize size_;
  bool whole_rows_;
  KeyDecoder decoder_;
  std::size_t typed_ = 0;
  bool counting_ = false;
  FramePainter painter_;
  std::optional<ScreenFrame> previous_;
  std::string bytes_;
  std::size_t sent_ = 0;
};

void TypeAnAnswer(benchmark::State& state, bool whole_rows) {
  const TerminalSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  std::size_t sent = 0;
  for (auto _ : state) {
    CountingTerminal terminal(size, whole_rows);
    Console console(terminal);
    console.SetColours(15, 1, 9);
    console.ClearScreen();
    for (int row = 0; row < 5; ++row) console.NewLine();
    console.KeyboardInput(kPrompt);
    sent = terminal.sent();
  }
  // The Enter's frame is the last one: every key but it echoes.
  state.counters["bytes_per_key"] = static_cast<double>(sent) / (kAnswer.size() - 1);
}

void BM_EchoChangedCells(benchmark::State& state) { TypeAnAnswer(state, false); }
void BM_EchoWholeRowsReference(benchmark::State& state) { TypeAnAnswer(state, true); }

BENCHMARK(BM_EchoChangedCells)->Args({25, 80})->Args({20, 60})->Args({40, 120});
BENCHMARK(BM_EchoWholeRowsReference)->Args({25, 80});

}  // namespace
}  // namespace powconv
