// Reading numeric fields one after another from an input: where a field starts and ends, and
// how much of its delimiter is consumed.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string_view>

#include "textio/byte_source.h"
#include "textio/extended.h"
#include "textio/number_field.h"

namespace powconv {

// The longest field text; its next byte begins the next field.
inline constexpr int kMaxFieldLength = 255;

// Room for the text of one field, and kFieldTextSlack bytes after its longest text.
using FieldText = std::array<char, kMaxFieldLength + kFieldTextSlack>;

// Reads the next field from `source` and returns its text: where it stands in the source's
// bytes when they hold it and its delimiter, else in `room`; valid until the source is read on.
// Leading blanks are skipped; a comma, blank, CR or LF ends the field (after a blank, further
// blanks and tabs and one comma or line end go too; CR LF, LF CR and runs of LF after them are
// one line end).
// Raises 62 when the input ends before the field's first byte, or the code of a failed refill.
std::string_view ReadFieldText(ByteSource& source, FieldText& room);

namespace field_reader_detail {

// ReadFieldText of a field that stands with its delimiter in the block read, which is not
// refilled: a text with no data, nothing consumed, when it does not.
std::string_view ReadFieldTextWithin(FileByteSource& source);
// ReadFieldText on through the source, nothing consumed yet: the text is then in `room`.
[[gnu::noinline]] std::string_view ReadFieldTextOnwards(ByteSource& source, FieldText& room);

}  // namespace field_reader_detail

// The same for the batch's file source, read without a virtual call; the text, in the block or
// in `room`, has kFieldTextSlack readable bytes after it (for ParseFieldBeforeSlack). Inline, so
// that the bytes at hand are read by a function that calls nothing and so saves few registers.
inline std::string_view ReadFieldText(FileByteSource& source, FieldText& room) {
  static_assert(kBlockSlack >= kFieldTextSlack);
  const std::string_view in_block = field_reader_detail::ReadFieldTextWithin(source);
  const std::string_view text = in_block.data() != nullptr
                                    ? in_block
                                    : field_reader_detail::ReadFieldTextOnwards(source, room);
  assert(source.HoldsInBlock(text) ||
         (text.data() == room.data() && text.size() <= kMaxFieldLength));
  return text;
}

// ParseNumber of the next field's text (ReadFieldText).
Extended ReadNumberField(ByteSource& source);

}  // namespace powconv
