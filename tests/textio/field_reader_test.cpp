#include "textio/field_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "errors/failure.h"

namespace powconv {
namespace {

// Hands out at most `chunk` bytes at a time, so fields and delimiters cross buffer boundaries
// as they do in a channel's 128-byte read-ahead.
class ChunkedByteSource final : public ByteSource {
 public:
  ChunkedByteSource(std::string_view bytes, std::size_t chunk, bool device = false)
      : rest_(bytes.substr(0, bytes.find(kEndOfFileMark))), chunk_(chunk), device_(device) {}
  std::string_view Available() override { return rest_.substr(0, chunk_); }
  void Advance(std::size_t count) override { rest_.remove_prefix(count); }
  bool IsDevice() const override { return device_; }

 private:
  std::string_view rest_;
  std::size_t chunk_;
  bool device_;
};

// Every field up to the end of the input, which must come as code 62.
std::vector<double> ReadAllFields(ByteSource& source) {
  std::vector<double> values;
  for (;;) {
    try {
      values.push_back(ReadNumberField(source).ToDouble());
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), kCodeInputPastEnd);
      return values;
    }
  }
}

struct FieldCase {
  const char* what;
  std::string input;
  std::vector<double> fields;
};

const FieldCase kFieldCases[] = {
    // Separators between fields.
    {"blanks and commas", " 12 , -3.5,+7", {12, -3.5, 7}},
    {"a blank alone", "1 2", {1, 2}},
    {"two commas make an empty field", "1,,2", {1, 0, 2}},
    {"blanks and tabs after a blank, then a comma", "1 \t ,2", {1, 2}},
    {"blanks and tabs after a blank, then a line end", "1 \t \r\n2", {1, 2}},
    {"a blank, then a field", "1  x", {1, 0}},
    {"blanks after a field past its 16 bytes, then a comma", "1" + std::string(20, ' ') + ",2",
     {1, 2}},
    // Line ends.
    {"CR LF", "1\r\n2\r\n", {1, 2}},
    {"CR and the line feeds after it", "1\r\n\n\n2", {1, 2}},
    {"LF CR", "1\n\r2", {1, 2}},
    {"LF LF is one line end", "1\n\n2", {1, 2}},
    {"LF CR, then a CR begins an empty field", "1\n\r\r2", {1, 0, 2}},
    {"an empty CR LF line is a field of 0", "1\r\n\r\n2", {1, 0, 2}},
    {"a line ending in a comma", "1,\r\n2", {1, 0, 2}},
    {"a CR alone", "1\r2", {1, 2}},
    // Field text.
    {"a tab inside a field is text", "1\t2 3", {1, 3}},
    {"a field starting with a tab", "\t5 6", {0, 6}},
    {"a quote is text", "\"7\" 8", {0, 8}},
    {"the 256th byte begins the next field", std::string(255, '0') + "7", {0, 7}},
    {"a field ending on the 16th byte", std::string(15, '1') + ",2", {111111111111111, 2}},
    {"more than 16 blanks before a field", std::string(20, ' ') + "5", {5}},
    // The end of the input.
    {"no line end after the last field", "4,5", {4, 5}},
    {"empty input", "", {}},
    {"blanks only", "   ", {}},
    {"a comma before the end", "1,", {1}},
    {"an end mark ends the input", "1 2\x1A 3", {1, 2}},
    {"an end mark inside a field",
     "12\x1A"
     "3",
     {12}},
};

TEST(FieldReaderTest, FieldsAndDelimitersInEveryBufferSize) {
  for (const FieldCase& row : kFieldCases) {
    // Blanks after the last field change nothing, and give each field the 16 bytes at hand that
    // a field amid a file has.
    for (const std::string& input : {row.input, row.input + std::string(16, ' ')}) {
      for (std::size_t chunk :
           {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{128}, input.size() + 1}) {
        ChunkedByteSource source(input, chunk);
        EXPECT_EQ(ReadAllFields(source), row.fields)
            << row.what << ", " << input.size() << " bytes, chunk " << chunk;
      }
    }
  }
}

TEST(FieldReaderTest, ADeviceEndsALineWithOneByte) {
  // The blanks after, as above, for the 16 bytes at hand.
  for (const std::string input : {"1\r\n2\n\n3", "1\r\n2\n\n3                "}) {
    ChunkedByteSource source(input, 128, /*device=*/true);
    EXPECT_EQ(ReadAllFields(source), (std::vector<double>{1, 0, 2, 0, 3})) << input.size();
  }
}

TEST(FieldReaderTest, TheEndStaysTheEnd) {
  MemoryByteSource source("9");
  EXPECT_EQ(ReadNumberField(source).ToDouble(), 9);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(ReadNumberField(source), Failure);
  }
}

}  // namespace
}  // namespace powconv
