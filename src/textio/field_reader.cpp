#include "textio/field_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "errors/failure.h"
#include "textio/byte_words.h"
#include "textio/number_field.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first byte from `at` on that ends a field (a comma, blank, CR or LF), or `limit` when none
// stands before it: eight at a time while eight remain, the rest one by one. Every byte that ends
// a field lies below 2Dh, and so do few others (a sign mostly): each such byte of a word, found
// in three steps, is looked at. (Marks above the lowest may be false, never missing.)
[[gnu::always_inline]] inline const char* FieldEnd(const char* at, const char* limit) {
  for (; limit - at >= 8; at += 8) {
    for (std::uint64_t low = BytesBelow(LoadByteWord(at), 0x2D); low != 0; low &= low - 1) {
      const char* const candidate = at + FirstMarkedByte(low);
      if (EndsField(*candidate)) return candidate;
    }
  }
  while (at != limit && !EndsField(*at)) ++at;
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

// Reads on through the bytes from `at` up to `end`, without consuming them; running past them
// marks that what was judged needs more bytes.
template <typename Source>
class ViewBytes {
 public:
  ViewBytes(const Source& source, const char* at, const char* end)
      : source_(source), at_(at), end_(end) {}
  int Peek() {
    if (at_ == end_) {
      ran_out_ = true;
      return kNoByte;
    }
    return static_cast<unsigned char>(*at_);
  }
  void Skip() { ++at_; }
  bool IsDevice() const { return source_.IsDevice(); }
  // Where the bytes judged end, or null when judging them ran past `end`.
  const char* JudgedEnd() const { return ran_out_ ? nullptr : at_; }

 private:
  const Source& source_;
  const char* at_;
  const char* end_;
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
[[gnu::always_inline]] inline void ConsumeDelimiter(Bytes& bytes, char ended_by) {
  if (ended_by != ' ') {
    ConsumeLineEnd(bytes, ended_by);
    return;
  }
  int next = bytes.Peek();
  for (; next == ' ' || next == '\t'; next = bytes.Peek()) bytes.Skip();
  if (next == ',') {
    bytes.Skip();
  } else if (next == '\r' || next == '\n') {
    bytes.Skip();
    ConsumeLineEnd(bytes, static_cast<char>(next));
  }
}

// ConsumeDelimiter on the bytes from `at` up to `end`, without consuming them: where the
// delimiter ends, or null when judging it needs a byte from `end` on.
template <typename Source>
[[gnu::always_inline]] inline const char* DelimiterEnd(const Source& source, const char* at,
                                                       const char* end, char ended_by) {
  ViewBytes<Source> bytes(source, at, end);
  ConsumeDelimiter(bytes, ended_by);
  return bytes.JudgedEnd();
}

#if defined(__SSE2__)
// The leading blanks, the field and most of its delimiter judged on the 16 bytes from `at` on,
// where most stand whole: the blanks, tabs and the bytes that end a field are marked in all 16 at
// once, so that no branch depends on the bytes. Offsets from `at`: the field's first byte, the
// byte that ends it (16 when the window holds none), and the byte that tells the rest of its
// delimiter (after a blank, the first byte but blanks and tabs; 16 when the window holds none).
// `read_on` when that byte is a line end or past the window, whose delimiter is judged byte by
// byte.
struct FieldInSixteen {
  unsigned start;
  unsigned end;
  unsigned telling;
  bool read_on;
};

[[gnu::always_inline]] inline FieldInSixteen FindFieldInSixteen(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i blanks = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
  const __m128i line_ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  const __m128i ends = _mm_or_si128(_mm_or_si128(blanks, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))),
                                    line_ends);
  const __m128i blanks_and_tabs = _mm_or_si128(blanks, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
  // Marks past the window, so that no count of trailing zeros meets a zero (which would cost a
  // test).
  constexpr unsigned kPastWindow = 1U << 16;
  const auto start =
      static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(blanks))));
  const unsigned end_marks = static_cast<unsigned>(_mm_movemask_epi8(ends)) | kPastWindow;
  const auto end = static_cast<unsigned>(__builtin_ctz(end_marks >> start << start));
  // Marked from 16 up. A comma or line end that ends the field tells the rest itself, and after
  // a blank the first byte of no blank or tab does.
  const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(blanks_and_tabs));
  const auto telling = static_cast<unsigned>(__builtin_ctz(others >> end << end));
  const unsigned line_end_marks = static_cast<unsigned>(_mm_movemask_epi8(line_ends)) | kPastWindow;
  return {start, end, telling, ((line_end_marks >> telling) & 1U) != 0};
}

// Where the line end whose first byte is at offset `first` (below 16) of the 16 bytes from `at`
// ends, as ConsumeLineEnd judges it off a device; 16 or more when it may run past them.
[[gnu::always_inline]] inline unsigned LineEndInSixteen(const char* at, unsigned first) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const auto line_feeds =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  const auto carriage_returns =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
  // A line feed takes a carriage return or line feed after it along; then come the line feeds.
  const unsigned pair = (line_feeds >> first) & ((line_feeds | carriage_returns) >> (first + 1));
  const unsigned after = first + 1 + (pair & 1U);
  return static_cast<unsigned>(__builtin_ctz(~line_feeds >> after << after));
}
#endif

// The field from `start` up to `field_end`, which ends it within the bytes available from
// `begin` up to `end`, with its delimiter: consumed when the delimiter is judged on those bytes,
// the text returned where it stands; otherwise nothing is consumed and the text has no data.
template <typename Source>
[[gnu::always_inline]] inline std::string_view TakeFieldWithin(Source& source, const char* begin,
                                                               const char* start,
                                                               const char* field_end,
                                                               const char* end) {
  const char* const next =
      *field_end == ',' ? field_end + 1 : DelimiterEnd(source, field_end + 1, end, *field_end);
  if (next == nullptr) return {};
  source.Advance(static_cast<std::size_t>(next - begin));
  return {start, static_cast<std::size_t>(field_end - start)};
}

// ReadFieldTextWithinFrom byte by byte, for a field that does not end in the first 16 bytes.
// Out of line, so that the fields that do keep a short path with few registers.
template <typename Source>
[[gnu::noinline]] std::string_view ReadFieldTextWithinByBytes(Source& source,
                                                              std::string_view available) {
  const char* const begin = available.data();
  const char* const end = begin + available.size();
  const char* start = begin;
  while (start != end && *start == ' ') ++start;
  const char* const limit = end - start > kMaxFieldLength ? start + kMaxFieldLength : end;
  const char* const field_end = FieldEnd(start, limit);
  return field_end != limit ? TakeFieldWithin(source, begin, start, field_end, end)
                            : std::string_view();
}

#if defined(__SSE2__)
// ReadFieldTextWithinFrom for a field whose delimiter's telling byte in `window`, the first 16
// of `available`, is a line end or past the window. Out of line, so that the others keep a short
// path with few registers.
template <typename Source>
[[gnu::noinline]] std::string_view ReadFieldTextWithinOnLineEnd(Source& source,
                                                                std::string_view available,
                                                                FieldInSixteen window) {
  const char* const begin = available.data();
  if (window.telling < 16 && !source.IsDevice()) {
    const unsigned next = LineEndInSixteen(begin, window.telling);
    if (next < 16) {
      source.Advance(next);
      return {begin + window.start, window.end - window.start};
    }
  }
  if (window.end < 16) {
    return TakeFieldWithin(source, begin, begin + window.start, begin + window.end,
                           begin + available.size());
  }
  return ReadFieldTextWithinByBytes(source, available);
}
#endif

// The whole field and its delimiter within the bytes available now are judged on them and
// consumed in one step, the text left where it stands; otherwise nothing is consumed and the
// text returned has no data. `available` is what the source has available now.
template <typename Source>
std::string_view ReadFieldTextWithinFrom(Source& source, std::string_view available) {
#if defined(__SSE2__)
  if (available.size() >= 16) {
    const char* const begin = available.data();
    const FieldInSixteen window = FindFieldInSixteen(begin);
    if (!window.read_on) {
      source.Advance(window.telling + (begin[window.telling] == ',' ? 1 : 0));
      return {begin + window.start, window.end - window.start};
    }
    return ReadFieldTextWithinOnLineEnd(source, available, window);
  }
#endif
  return ReadFieldTextWithinByBytes(source, available);
}

}  // namespace

namespace field_reader_detail {

std::string_view ReadFieldTextOnwards(ByteSource& source, FieldText& room) {
  SkipBlanks(source);
  std::size_t length = 0;
  for (;;) {
    const std::string_view available = source.Available();
    if (available.empty()) break;  // the end after the first byte ends the field normally
    const std::size_t room_left = kMaxFieldLength - length;
    const char* const limit = available.data() + std::min(available.size(), room_left);
    const auto used =
        static_cast<std::size_t>(FieldEnd(available.data(), limit) - available.data());
    std::memcpy(room.data() + length, available.data(), used);
    length += used;
    if (used < available.size() && used < room_left) {
      const char ended_by = available[used];
      source.Advance(used + 1);
      SourceBytes rest(source);
      if (ended_by != ',') ConsumeDelimiter(rest, ended_by);
      return {room.data(), length};
    }
    source.Advance(used);
    if (length == kMaxFieldLength) break;
  }
  return {room.data(), length};
}

std::string_view ReadFieldTextWithin(FileByteSource& source) {
  // Without a refill, so that nothing is called: an empty block is for ReadFieldTextOnwards.
  return ReadFieldTextWithinFrom(source, source.AvailableInBlock());
}

}  // namespace field_reader_detail

std::string_view ReadFieldText(ByteSource& source, FieldText& room) {
  const std::string_view text = ReadFieldTextWithinFrom(source, source.Available());
  return text.data() != nullptr ? text : field_reader_detail::ReadFieldTextOnwards(source, room);
}

Extended ReadNumberField(ByteSource& source) {
  FieldText room;
  return ParseNumber(ReadFieldText(source, room));
}

}  // namespace powconv
