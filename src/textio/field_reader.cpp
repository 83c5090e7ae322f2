#include "textio/field_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "errors/failure.h"
#include "textio/byte_words.h"
#include "textio/number_field.h"

namespace powconv {

namespace {

constexpr int kNoByte = -1;

bool IsFieldEnd(char c) { return c == ' ' || c == '\r' || c == '\n'; }

int PeekByte(ByteSource& source) {
  const std::string_view available = source.Available();
  return available.empty() ? kNoByte : static_cast<unsigned char>(available.front());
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

// Whether `c` ends a field.
bool EndsField(char c) { return c == ',' || IsFieldEnd(c); }

// Copies the bytes of `bytes` up to the first one that ends a field (a comma, blank, CR or LF),
// at most `limit` of them, into `to` and returns how many: eight at a time while eight remain
// before both ends, the rest one by one. `to` has room for `limit` bytes. Every byte that ends a
// field lies below 2Dh, and so do few others (a sign mostly): each such byte of a word, found in
// three steps, is looked at. (Marks above the lowest may be false, never missing.)
[[gnu::always_inline]] inline std::size_t FieldBytes(std::string_view bytes, char* to,
                                                  std::size_t limit) {
  const std::size_t end = bytes.size() < limit ? bytes.size() : limit;
  std::size_t at = 0;
  for (; at + 8 <= end; at += 8) {
    // Loaded before the copy is stored, so that the copy needs no second load.
    const std::uint64_t word = LoadByteWord(bytes.data() + at);
    std::memcpy(to + at, bytes.data() + at, 8);
    for (std::uint64_t low = BytesBelow(word, 0x2D); low != 0; low &= low - 1) {
      const auto candidate = at + static_cast<std::size_t>(FirstMarkedByte(low));
      if (EndsField(bytes[candidate])) return candidate;
    }
  }
  for (; at < end && !EndsField(bytes[at]); ++at) to[at] = bytes[at];
  return at;
}

// Reads on through the source: every byte there is to know.
class SourceBytes {
 public:
  explicit SourceBytes(ByteSource& source) : source_(source) {}
  int Peek() { return PeekByte(source_); }
  void Skip() { source_.Advance(1); }
  bool IsDevice() const { return source_.IsDevice(); }

 private:
  ByteSource& source_;
};

// Reads on through the bytes available now, without consuming them; running past them marks
// that what was judged needs more bytes.
template <typename Source>
class ViewBytes {
 public:
  ViewBytes(const Source& source, std::string_view bytes) : source_(source), bytes_(bytes) {}
  int Peek() {
    if (at_ == bytes_.size()) {
      ran_out_ = true;
      return kNoByte;
    }
    return static_cast<unsigned char>(bytes_[at_]);
  }
  void Skip() { ++at_; }
  bool IsDevice() const { return source_.IsDevice(); }
  std::size_t skipped() const { return at_; }
  bool ran_out() const { return ran_out_; }

 private:
  const Source& source_;
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ran_out_ = false;
};

// The rest of a line end whose first byte, `first`, is consumed already.
template <typename Bytes>
[[gnu::always_inline]] inline void ConsumeLineEnd(Bytes& bytes, char first) {
  if (bytes.IsDevice()) return;
  if (first == '\n') {
    const int next = bytes.Peek();
    if (next != '\r' && next != '\n') return;
    bytes.Skip();
  }
  while (bytes.Peek() == '\n') bytes.Skip();
}

// The rest of the delimiter that `ended_by` began, consumed already.
template <typename Bytes>
void ConsumeDelimiter(Bytes& bytes, char ended_by) {
  if (ended_by != ' ') {
    ConsumeLineEnd(bytes, ended_by);
    return;
  }
  while (bytes.Peek() == ' ' || bytes.Peek() == '\t') bytes.Skip();
  const int next = bytes.Peek();
  if (next == ',') {
    bytes.Skip();
  } else if (next == '\r' || next == '\n') {
    bytes.Skip();
    ConsumeLineEnd(bytes, static_cast<char>(next));
  }
}

// ReadFieldText where the field or its delimiter runs past the bytes available now, with
// nothing consumed yet: reads on through the source. Out of line, so that a field within the
// view, as most are, keeps a short path.
[[gnu::noinline]] std::string_view ReadFieldTextOnwards(ByteSource& source, FieldText& room) {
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
      SourceBytes rest(source);
      if (ended_by != ',') ConsumeDelimiter(rest, ended_by);
      return {room.data(), length};
    }
    source.Advance(used);
    if (length == room.size()) break;
  }
  return {room.data(), length};
}

// The whole field and its delimiter within the bytes available now are judged on them and
// consumed in one step; otherwise ReadFieldTextOnwards starts afresh.
template <typename Source>
std::string_view ReadFieldTextFrom(Source& source, FieldText& room) {
  const std::string_view available = source.Available();
  std::size_t blanks = 0;
  while (blanks < available.size() && available[blanks] == ' ') ++blanks;
  const std::string_view rest(available.data() + blanks, available.size() - blanks);
  if (!rest.empty()) {
    const std::size_t length = FieldBytes(rest, room.data(), room.size());
    if (length < rest.size() && length < room.size()) {
      ViewBytes<Source> delimiter(source, rest.substr(length + 1));
      if (rest[length] != ',') ConsumeDelimiter(delimiter, rest[length]);
      if (!delimiter.ran_out()) {
        source.Advance(blanks + length + 1 + delimiter.skipped());
        return {room.data(), length};
      }
    }
  }
  return ReadFieldTextOnwards(source, room);
}

}  // namespace

std::string_view ReadFieldText(ByteSource& source, FieldText& room) {
  return ReadFieldTextFrom(source, room);
}

std::string_view ReadFieldText(FileByteSource& source, FieldText& room) {
  return ReadFieldTextFrom(source, room);
}

Extended ReadNumberField(ByteSource& source) {
  FieldText room;
  return ParseNumber(ReadFieldText(source, room));
}

}  // namespace powconv
