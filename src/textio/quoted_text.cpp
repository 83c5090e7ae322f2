/*
 * Writes text as a shell word, with readable runs in '...' and control or malformed bytes as
 * escapes in $'...'. SafeSequenceLength judges the front of the text and gives the step to the
 * next character; NeedsQuoting and QuotedText both walk by it, so they agree on what must be
 * escaped. Unless quotes are asked for always, text in which NeedsQuoting finds nothing comes back
 * unchanged.
 */
#include "textio/quoted_text.h"

#include <cstdint>

namespace powconv {

namespace {

// The length of the valid UTF-8 sequence at the front of `text` that is not a control (C0, DEL
// or C1), or 0 when the front byte must be escaped.
std::size_t SafeSequenceLength(std::string_view text) {
  // The front byte is read unchecked, so `text` must not be empty; both callers loop only while
  // bytes remain.
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x20 || lead == 0x7F) return 0;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // The bytes C2 85 are well formed but decode to 0x85, a control, so they are escaped too.
  const bool c1_control = code >= 0x80 && code <= 0x9F;
  if (overlong || surrogate || c1_control || code > 0x10FFFF) return 0;
  return length;
}

// A byte that a shell would act on where it stands, as GNU ls judges it: '#' and '~' only at the
// start, '{' and '}' only alone.
bool IsShellSpecial(std::string_view text, std::size_t at) {
  switch (text[at]) {
    case ' ':
    case '!':
    case '"':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '`':
    case '|':
      return true;
    case '#':
    case '~':
      return at == 0;
    case '{':
    case '}':
      return text.size() == 1;
    default:
      return false;
  }
}

void AppendEscaped(std::string& out, std::uint8_t byte) {
  switch (byte) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += '\\';
      // Always three octal digits, the top two bits first: 0x1B gives 0, 3, 3, written \033.
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
  }
}

}  // namespace

bool NeedsQuoting(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = SafeSequenceLength(text.substr(i));
    if (length == 0 || IsShellSpecial(text, i)) return true;
    i += length;
  }
  return false;
}

std::string QuotedText(std::string_view text, bool always) {
  if (!always && !NeedsQuoting(text)) return std::string(text);
  std::string out;
  enum class Part { kNone, kQuoted, kEscaped } open = Part::kNone;
  // Closes the open part and opens the other kind, or does nothing within the same kind: a, line
  // feed, b becomes 'a'$'\n''b'.
  auto enter = [&](Part part) {
    if (open == part) return;
    if (open != Part::kNone) out += '\'';
    out += part == Part::kEscaped ? "$'" : "'";
    open = part;
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = SafeSequenceLength(text.substr(i));
    if (length == 0) {
      enter(Part::kEscaped);
      // Just one byte is consumed, even of a broken longer sequence; the next byte is then judged
      // afresh as a possible lead.
      AppendEscaped(out, static_cast<std::uint8_t>(text[i++]));
    } else if (text[i] == '\'') {
      // Outside any quotes, so the shell reads it as the quote itself.
      if (open != Part::kNone) out += '\'';
      out += "\\'";
      open = Part::kNone;
      ++i;
    } else {
      enter(Part::kQuoted);
      out.append(text.substr(i, length));
      i += length;
    }
  }
  if (open != Part::kNone) out += '\'';
  // Reached for empty text when `always` is set: without the quotes the shell would see no word.
  if (out.empty()) out = "''";
  return out;
}

}  // namespace powconv
