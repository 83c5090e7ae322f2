#include "textio/field_reader.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "errors/failure.h"
#include "textio/channels.h"
#include "textio/number_field.h"

namespace powconv {

namespace {

constexpr int kNoByte = -1;

bool IsFieldEnd(char c) { return c == ' ' || c == '\r' || c == '\n'; }

int PeekByte(ByteSource& source) {
  const std::string_view available = source.Available();
  return available.empty() ? kNoByte : static_cast<unsigned char>(available.front());
}

// Consumes the next byte when it equals `wanted`.
bool Take(ByteSource& source, char wanted) {
  if (PeekByte(source) != static_cast<unsigned char>(wanted)) return false;
  source.Advance(1);
  return true;
}

void SkipBlanks(ByteSource& source) {
  for (;;) {
    const std::string_view available = source.Available();
    if (available.empty()) RaiseError(kCodeInputPastEnd);
    const std::size_t first = available.find_first_not_of(' ');
    if (first != std::string_view::npos) {
      source.Advance(first);
      return;
    }
    source.Advance(available.size());
  }
}

void SkipLineFeeds(ByteSource& source) {
  while (Take(source, '\n')) {
  }
}

// The rest of a line end whose first byte, `first`, is consumed already.
void ConsumeLineEnd(ByteSource& source, char first) {
  if (source.IsDevice()) return;
  if (first == '\n' && !Take(source, '\r') && !Take(source, '\n')) return;
  SkipLineFeeds(source);
}

// Marks the bytes of `word` (the first byte lowest) that equal `byte`, in their top bits; the
// lowest mark is exact, the ones above it may not be.
std::uint64_t BytesEqualTo(std::uint64_t word, char byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101U;
  const std::uint64_t differences = word ^ (kOnes * static_cast<unsigned char>(byte));
  return (differences - kOnes) & ~differences & (kOnes << 7);
}

// Copies the bytes of `bytes` up to the first one that ends a field (a comma, blank, CR or LF),
// at most `limit` of them, into `to` and returns how many: eight at a time while eight remain
// before both ends, the rest one by one. `to` has room for `limit` bytes.
std::size_t FieldBytes(std::string_view bytes, char* to, std::size_t limit) {
  const std::size_t end = bytes.size() < limit ? bytes.size() : limit;
  std::size_t at = 0;
  for (; at + 8 <= end; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    std::memcpy(to + at, &word, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const std::uint64_t ends = BytesEqualTo(word, ',') | BytesEqualTo(word, ' ') |
                               BytesEqualTo(word, '\r') | BytesEqualTo(word, '\n');
    if (ends != 0) return at + static_cast<std::size_t>(std::countr_zero(ends) / 8);
  }
  for (; at < end && !IsFieldEnd(bytes[at]) && bytes[at] != ','; ++at) to[at] = bytes[at];
  return at;
}

// The rest of the delimiter that `ended_by` began, consumed already.
void ConsumeDelimiter(ByteSource& source, char ended_by) {
  if (ended_by != ' ') {
    ConsumeLineEnd(source, ended_by);
    return;
  }
  for (int next = PeekByte(source); next == ' ' || next == '\t'; next = PeekByte(source)) {
    source.Advance(1);
  }
  const int next = PeekByte(source);
  if (next == ',') {
    source.Advance(1);
  } else if (next == '\r' || next == '\n') {
    source.Advance(1);
    ConsumeLineEnd(source, static_cast<char>(next));
  }
}

// How many bytes after `first`, the first byte of a line end, belong to it, judged on `rest`, the
// bytes that follow; empty when `rest` ends before that is known.
std::optional<std::size_t> LineEndRest(char first, std::string_view rest, bool device) {
  if (device) return 0;
  std::size_t at = 0;
  if (first == '\n') {
    if (rest.empty()) return std::nullopt;
    if (rest[0] != '\r' && rest[0] != '\n') return 0;
    at = 1;
  }
  while (at < rest.size() && rest[at] == '\n') ++at;
  if (at == rest.size()) return std::nullopt;
  return at;
}

// The same for the rest of any delimiter (ConsumeDelimiter's rules) that `ended_by` began.
std::optional<std::size_t> DelimiterRest(ByteSource& source, char ended_by, std::string_view rest) {
  if (ended_by == ',') return 0;
  if (ended_by != ' ') return LineEndRest(ended_by, rest, source.IsDevice());
  std::size_t at = 0;
  while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) ++at;
  if (at == rest.size()) return std::nullopt;
  if (rest[at] == ',') return at + 1;
  if (rest[at] != '\r' && rest[at] != '\n') return at;
  const std::optional<std::size_t> line_end =
      LineEndRest(rest[at], rest.substr(at + 1), source.IsDevice());
  if (!line_end) return std::nullopt;
  return at + 1 + *line_end;
}

// The whole field and its delimiter within the bytes available now, as most are: judged on
// them and consumed in one step. False, with nothing consumed, where that cannot be known
// without reading on.
bool ReadFieldInView(ByteSource& source, FieldText& room, std::string_view& text) {
  const std::string_view available = source.Available();
  std::size_t blanks = 0;
  while (blanks < available.size() && available[blanks] == ' ') ++blanks;
  const std::string_view rest = available.substr(blanks);
  if (rest.empty()) return false;
  const std::size_t length = FieldBytes(rest, room.data(), room.size());
  if (length == rest.size() || length == room.size()) return false;
  const std::optional<std::size_t> delimiter = DelimiterRest(source, rest[length], rest.substr(length + 1));
  if (!delimiter) return false;
  source.Advance(blanks + length + 1 + *delimiter);
  text = {room.data(), length};
  return true;
}

}  // namespace

std::string_view ReadFieldText(ByteSource& source, FieldText& room) {
  std::string_view text;
  if (ReadFieldInView(source, room, text)) return text;
  SkipBlanks(source);
  std::size_t length = 0;
  for (;;) {
    const std::string_view available = source.Available();
    if (available.empty()) break;  // the end after the first byte ends the field normally
    const std::size_t room_left = room.size() - length;
    const std::size_t used = FieldBytes(available, room.data() + length, room_left);
    length += used;
    if (used < available.size() && used < room_left) {
      const char ended_by = available[used];
      source.Advance(used + 1);
      if (ended_by != ',') ConsumeDelimiter(source, ended_by);
      return {room.data(), length};
    }
    source.Advance(used);
    if (length == room.size()) break;
  }
  return {room.data(), length};
}

Extended ReadNumberField(ByteSource& source) {
  FieldText room;
  return ParseNumber(ReadFieldText(source, room));
}

Extended ReadNumberField(std::uint16_t channel_number) {
  return ReadNumberField(InputChannel(channel_number));
}

}  // namespace powconv
