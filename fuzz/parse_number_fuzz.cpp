// Compares ParseNumber with the slow reference on arbitrary field texts (up to the 255 bytes a
// field holds), bit for bit, the sign of zero included; and ParseFieldBeforeSlack with
// ParseField, on a text (its length the input's first byte) followed by the input's next bytes
// as its slack, in an allocation that ends with the slack.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "textio/number_field.h"
#include "textio/number_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace powconv;
  const auto* const bytes = reinterpret_cast<const char*>(data);
  const std::string_view text(bytes, size < 255 ? size : 255);
  if (ParseNumber(text) != testing::ReferenceParseNumber(text)) std::abort();
  if (size == 0) return 0;
  const std::size_t length = std::min<std::size_t>(data[0], size - 1);
  const auto copy = std::make_unique<char[]>(length + kFieldTextSlack);
  std::fill_n(copy.get(), length + kFieldTextSlack, '9');  // digits, where the input has no more
  std::copy_n(bytes + 1, std::min(size - 1, length + kFieldTextSlack), copy.get());
  const ParsedField expected = ParseField({bytes + 1, length});
  const ParsedField slack = ParseFieldBeforeSlack({copy.get(), length});
  if (slack.value != expected.value || slack.plain != expected.plain) std::abort();
  return 0;
}
