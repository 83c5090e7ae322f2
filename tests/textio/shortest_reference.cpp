#include "shortest_reference.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace powconv::testing {

namespace {

// digits x 10^exponent, digits without leading zeros ("" for zero).
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// Little-endian decimal digits of 2^k or 5^k, made once: p[k] = p[k-1] x base.
const std::vector<std::vector<int>>& Powers(int base) {
  static const auto make = [](int b) {
    std::vector<std::vector<int>> powers{{1}};
    for (int k = 1; k <= 160; ++k) {
      std::vector<int> next;
      int carry = 0;
      for (const int digit : powers.back()) {
        next.push_back((digit * b + carry) % 10);
        carry = (digit * b + carry) / 10;
      }
      if (carry > 0) next.push_back(carry);
      powers.push_back(next);
    }
    return powers;
  };
  static const std::vector<std::vector<int>> twos = make(2), fives = make(5);
  return base == 2 ? twos : fives;
}

// n x 2^power exactly, n >= 1: n x 2^power, or n x 5^-power x 10^power.
Decimal Exact(std::uint64_t n, int power) {
  const std::vector<int>& factor =
      Powers(power >= 0 ? 2 : 5)[static_cast<std::size_t>(std::abs(power))];
  std::string reversed;
  std::uint64_t carry = 0;
  for (const int digit : factor) {
    const std::uint64_t product = static_cast<std::uint64_t>(digit) * n + carry;
    reversed += static_cast<char>('0' + product % 10);
    carry = product / 10;
  }
  for (; carry > 0; carry /= 10) reversed += static_cast<char>('0' + carry % 10);
  return {std::string(reversed.rbegin(), reversed.rend()), power >= 0 ? 0 : power};
}

// The position of the leading digit: value in [10^p, 10^(p+1)).
int Lead(const Decimal& d) { return static_cast<int>(d.digits.size()) - 1 + d.exponent; }

// a < b, a == b, a > b as -1, 0, 1 for positive decimals.
int Compare(const Decimal& a, const Decimal& b) {
  if (Lead(a) != Lead(b)) return Lead(a) < Lead(b) ? -1 : 1;
  const int low = std::min(a.exponent, b.exponent);
  const std::string x = a.digits + std::string(static_cast<std::size_t>(a.exponent - low), '0');
  const std::string y = b.digits + std::string(static_cast<std::size_t>(b.exponent - low), '0');
  return x < y ? -1 : x == y ? 0 : 1;
}

// |a - b| compared with |c - d|, all with the same exponent after padding: by integer strings.
std::string Padded(const Decimal& d, int low) {
  return d.digits + std::string(static_cast<std::size_t>(d.exponent - low), '0');
}

std::string Minus(std::string a, const std::string& b) {  // a >= b, same length or longer
  int borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t ai = a.size() - 1 - i;
    int digit = a[ai] - '0' - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    borrow = digit < 0 ? 1 : 0;
    a[ai] = static_cast<char>('0' + digit + 10 * borrow);
  }
  const std::size_t first = a.find_first_not_of('0');
  return first == std::string::npos ? "0" : a.substr(first);
}

int CompareIntegers(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a < b ? -1 : a == b ? 0 : 1;
}

// The first `count` significant digits of `d`, cut (rounded towards zero), and one unit of the
// last kept digit more.
std::pair<Decimal, Decimal> Neighbours(const Decimal& d, int count) {
  Decimal below{d.digits.substr(0, static_cast<std::size_t>(count)), 0};
  below.exponent = d.exponent + static_cast<int>(d.digits.size()) - count;
  while (below.digits.size() < static_cast<std::size_t>(count)) {  // fewer digits than asked
    below.digits += '0';
    --below.exponent;
  }
  Decimal above = below;
  std::string sum = below.digits;
  int i = static_cast<int>(sum.size()) - 1;
  for (; i >= 0 && sum[static_cast<std::size_t>(i)] == '9'; --i)
    sum[static_cast<std::size_t>(i)] = '0';
  if (i < 0) {
    sum.insert(sum.begin(), '1');
  } else {
    ++sum[static_cast<std::size_t>(i)];
  }
  above.digits = sum;
  return {below, above};
}

Decimal Trimmed(Decimal d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

// The shortest digits of a positive binary32 `magnitude`.
Decimal ShortestDigits(float magnitude) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
  const int biased = static_cast<int>(bits >> 23);
  const std::uint64_t fraction = bits & 0x7FFFFF;
  const std::uint64_t m = biased == 0 ? fraction : fraction | 0x800000;
  const int e = (biased == 0 ? 1 : biased) - 150;
  // The midpoints to the neighbours; the one below is nearer at the bottom of a binade.
  const bool narrow_below = fraction == 0 && biased > 1;
  const Decimal value = Exact(m, e);
  const Decimal low = narrow_below ? Exact(4 * m - 1, e - 2) : Exact(2 * m - 1, e - 1);
  const Decimal high = Exact(2 * m + 1, e - 1);
  const bool ends_included = m % 2 == 0;  // a tie reads as the even significand
  auto within = [&](const Decimal& c) {
    const int above_low = Compare(c, low);
    const int below_high = Compare(c, high);
    return ends_included ? above_low >= 0 && below_high <= 0 : above_low > 0 && below_high < 0;
  };
  for (int count = 1;; ++count) {
    const auto [below, above] = Neighbours(value, count);
    const bool below_fits = within(below);
    const bool above_fits = within(above);
    if (!below_fits && !above_fits) continue;
    if (below_fits != above_fits) return Trimmed(below_fits ? below : above);
    const int low_exponent = std::min({value.exponent, below.exponent, above.exponent});
    const std::string v = Padded(value, low_exponent);
    const int nearer = CompareIntegers(Minus(v, Padded(below, low_exponent)),
                                       Minus(Padded(above, low_exponent), v));
    if (nearer != 0) return Trimmed(nearer < 0 ? below : above);
    const bool below_even = (below.digits.back() - '0') % 2 == 0;
    return Trimmed(below_even ? below : above);
  }
}

}  // namespace

std::string ReferenceShortestText(float value) {
  std::string text = std::signbit(value) ? "-" : "";
  if (value == 0.0f) return text + "0";
  const Decimal d = ShortestDigits(std::fabs(value));
  const int lead = Lead(d);
  if (lead >= -5 && lead <= 8) {
    if (lead < 0)
      return text + "0." + std::string(static_cast<std::size_t>(-lead - 1), '0') + d.digits;
    std::string whole = d.digits;
    if (d.exponent >= 0)
      return text + whole + std::string(static_cast<std::size_t>(d.exponent), '0');
    const std::size_t point = static_cast<std::size_t>(lead + 1);
    return text + whole.substr(0, point) + "." + whole.substr(point);
  }
  text += d.digits.substr(0, 1);
  if (d.digits.size() > 1) text += "." + d.digits.substr(1);
  const int exponent = std::abs(lead);
  return text + (lead < 0 ? "e-" : "e+") + (exponent < 10 ? "0" : "") + std::to_string(exponent);
}

}  // namespace powconv::testing
