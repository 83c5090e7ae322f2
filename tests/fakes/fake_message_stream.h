// Standard output and error in memory, for tests of what the command line writes.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "cli/message_stream.h"

namespace powconv {

class FakeMessageStream final : public MessageStream {
 public:
  std::optional<WriteRefusal> Write(std::string_view text) noexcept override {
    if (refusal_) return refusal_;
    text_.append(text);
    return std::nullopt;
  }

  std::string RefusalWords(const WriteRefusal& refusal) const override {
    return "injected refusal " + std::to_string(refusal.host_error);
  }

  // Refuses every write from now on with `refusal`.
  void Refuse(WriteRefusal refusal) { refusal_ = refusal; }

  // What was written since the last call.
  std::string Take() { return std::exchange(text_, {}); }

 private:
  std::string text_;
  std::optional<WriteRefusal> refusal_;
};

struct FakeMessageStreams {
  FakeMessageStream output;
  FakeMessageStream errors;

  operator MessageStreams() { return {output, errors}; }  // NOLINT: stands in for the host's
};

}  // namespace powconv
