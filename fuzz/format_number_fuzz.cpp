// Compares FormatNumber with the slow reference on arbitrary bit patterns: inputs of 2 or 3 bytes
// are a 16-bit integer, of 4 to 7 a binary32, of 8 or 9 a binary64, longer ones the 80-bit layout
// (denormals, values far outside binary64's range, unnormalized significands). A value that is
// not finite must raise code 6. A 16-bit integer's FormatInteger and a binary32's FormatSingle
// must be its FormatNumber.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/failure.h"
#include "textio/number_reference.h"
#include "textio/number_text.h"

namespace {

template <typename T>
T Load(const std::uint8_t* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

powconv::Extended ValueOf(const std::uint8_t* data, std::size_t size) {
  using powconv::Extended;
  if (size < 4) return Extended::FromInt16(Load<std::int16_t>(data));
  if (size < 8) return Extended::FromSingle(Load<float>(data));
  if (size < 10) return Extended::FromDouble(Load<double>(data));
  return Extended::FromBits({Load<std::uint16_t>(data + 8), Load<std::uint64_t>(data)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace powconv;
  if (size < 2) return 0;
  const Extended value = ValueOf(data, size);
  ResetFailures();
  if (!value.IsFinite()) {
    const auto raises_6 = [](auto format) {
      try {
        format();
      } catch (const Failure& failure) {
        return failure.code() == 6;
      }
      return false;
    };
    if (!raises_6([&] { FormatNumber(value); })) std::abort();
    if (size >= 4 && size < 8 && !raises_6([&] { FormatSingle(Load<float>(data)); })) std::abort();
    return 0;
  }
  const std::string expected = testing::ReferenceNumberText(value);
  if (FormatNumber(value).view() != expected) {
    std::fprintf(stderr, "expected \"%s\", got \"%.*s\"\n", expected.c_str(),
                 static_cast<int>(FormatNumber(value).view().size()),
                 FormatNumber(value).view().data());
    std::abort();
  }
  if (size < 4 && FormatInteger(Load<std::int16_t>(data)).view() != expected) std::abort();
  if (size >= 4 && size < 8 && FormatSingle(Load<float>(data)).view() != expected) std::abort();
  return 0;
}
