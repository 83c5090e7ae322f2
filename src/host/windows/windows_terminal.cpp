/*
 * Turns standard input's bytes into keys and sends the dialogue's text to standard output as a
 * transcript. ReadKey flushes the transcript, then decodes buffered bytes and reads more only when
 * they don't make up a key. The Transcribe calls feed the same transcript, which goes out through
 * WriteAll.
 */
#include "host/windows/windows_terminal.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "errors/stop_flag.h"
#include "host/windows/error_text.h"
#include "screen/key_decoder.h"
#include "screen/transcript.h"

namespace powconv {

namespace {

// Writes all of `bytes` to `handle`; "" or Windows' words for the failure.
std::string WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so a longer view goes out over several rounds.
    const DWORD size = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
    if (WriteFile(handle, bytes.data(), size, &written, nullptr) == 0) {
      return ErrorText(GetLastError());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

class TranscriptTerminal final : public Terminal {
 public:
  TranscriptTerminal(HANDLE input, HANDLE output)
      : input_(input),
        transcript_([output](std::string_view bytes) { return WriteAll(output, bytes); }) {}
  // The quiet flush is used because a destructor must not throw.
  ~TranscriptTerminal() override { transcript_.FlushQuietly(); }

  ScreenStart Start() const override { return {}; }

  std::optional<Key> ReadKey() override {
    transcript_.Flush();
    for (;;) {
      ThrowIfStopRequested();
      if (!pending_.empty()) {
        // The second argument is true while more input may come. A length of 0 leaves the bytes in
        // pending_ until Fill adds to them or, once input has ended, ReadKey returns nullopt.
        const DecodedKey decoded = decoder_.Decode(pending_, !ended_);
        if (decoded.length != 0) {
          pending_.erase(0, decoded.length);
          if (decoded.key) return decoded.key;
          // These bytes were used up without giving a key, so decoding goes on with what follows
          // them.
          continue;
        }
      }
      if (ended_) return std::nullopt;
      Fill();
    }
  }

  void Present(const ScreenFrame& /*frame*/) override { transcript_.Flush(); }
  void Restore(const ScreenFrame* /*frame*/) override {
    transcript_.EndLine();
    transcript_.FlushQuietly();
  }

  void TranscribeText(std::string_view text) override { transcript_.Text(text); }
  void TranscribeNewLine() override { transcript_.NewLine(); }
  void TranscribeErase() override { transcript_.Erase(); }
  void TranscribeClear() override { transcript_.Clear(); }

 private:
  // Reads what standard input has; its end, a broken pipe or a read error end the keys. A stop
  // event breaks a waiting read off.
  void Fill() {
    char buffer[4096];
    DWORD got = 0;
    if (ReadFile(input_, buffer, sizeof buffer, &got, nullptr) == 0 || got == 0) {
      // Checked before ended_ is set, or a read broken off by a stop would pass for the end of
      // input.
      ThrowIfStopRequested();
      ended_ = true;
      return;
    }
    pending_.append(buffer, got);
  }

  HANDLE input_;
  KeyDecoder decoder_{KeySource::kScript};
  std::string pending_;
  bool ended_ = false;
  Transcript transcript_;
};

}  // namespace

std::unique_ptr<Terminal> OpenProcessTerminal() {
  return std::make_unique<TranscriptTerminal>(GetStdHandle(STD_INPUT_HANDLE),
                                              GetStdHandle(STD_OUTPUT_HANDLE));
}

}  // namespace powconv
