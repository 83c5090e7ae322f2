#include "textio/field_reader.h"

#include <cstddef>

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

}  // namespace

std::string_view ReadFieldText(ByteSource& source, FieldText& room) {
  SkipBlanks(source);
  std::size_t length = 0;
  for (;;) {
    const std::string_view available = source.Available();
    if (available.empty()) break;  // the end after the first byte ends the field normally
    std::size_t used = 0;
    while (used < available.size()) {
      const char c = available[used++];
      if (c == ',') {
        source.Advance(used);
        return {room.data(), length};
      }
      if (IsFieldEnd(c)) {
        source.Advance(used);
        ConsumeDelimiter(source, c);
        return {room.data(), length};
      }
      room[length++] = c;
      if (length == room.size()) {
        source.Advance(used);
        return {room.data(), length};
      }
    }
    source.Advance(used);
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
