# Old files (structure 2.0) like real ones, from a fixed seed, so that every run makes the same
# bytes: 255 records of four integer fields (plain, signed, base-prefixed, with a fraction or an
# exponent) and two real fields (signed, every binary32 magnitude, exponents after E, e, D or d),
# between commas, blanks, blanks and a comma, blanks and tabs, and CR LF line ends, a record now
# and then running on to the next line; 12 to 13 KB each. A Lehmer generator keeps the draws
# exact in awk's doubles.
#
# Usage: awk -v seed=SEED -v folder=DIR -v count=N -f bench/old_files.awk
#        writes DIR/file0.pow .. DIR/file<N-1>.pow
function random(n) { seed = (seed * 48271) % 2147483647; return seed % n }
# One of the words of `list`, at random; "_" stands for the empty text.
function pick(list,  choices, choice) {
  choice = choices[random(split(list, choices, " ")) + 1]
  return choice == "_" ? "" : choice
}
function digits(n,  text) {
  text = random(9) + 1
  while (--n > 0) text = text random(10)
  return text
}
# An integer field: mostly plain, some signed, base-prefixed, with a fraction or exponent.
function integer_text(  form, magnitude, value) {
  form = random(20)
  magnitude = pick("100 1000 10000 32000 32000")
  value = random(magnitude)
  if (form == 0) return sprintf("&H%X", random(65536))
  if (form == 1) return sprintf("&O%o", random(32768))
  if (form == 2) return sprintf("%d.%d", value, random(10))
  if (form == 3) return sprintf("%dE%d", random(32) + 1, random(3))
  if (form == 4) return "+" value
  return (random(2) == 0 ? "-" : "") value
}
# A real field: a signed mantissa of 3 to 11 digits with its point anywhere, with or without
# an exponent, over the whole binary32 range.
function real_text(  mantissa, point, sign, exponent) {
  mantissa = digits(random(9) + 3)
  point = random(length(mantissa) + 2)
  if (point <= length(mantissa)) {
    mantissa = substr(mantissa, 1, point) "." substr(mantissa, point + 1)
  } else {
    point = length(mantissa)
  }
  sign = pick("- - - + _ _ _ _ _ _")
  if (random(3) == 0) return sign mantissa
  # The magnitude below 10^38 (the largest binary32 is 3.4E38), down to where it reads as 0.
  exponent = random(84) - 46 - (point - 1)
  return sign mantissa pick("E E E e D d") (exponent < 0 ? "-" : pick("+ + _")) \
         sprintf(pick("%d %02d"), exponent < 0 ? -exponent : exponent)
}
# Blanks stand as "b" in the list, tabs as "t".
function delimiter(  text) {
  text = pick(", , , , ,b b b b,b b, bbb bt")
  gsub("b", " ", text)
  gsub("t", "\t", text)
  return text
}
BEGIN {
  for (file = 0; file < count; ++file) {
    name = folder "/file" file ".pow"
    for (record = 1; record <= 255; ++record) {
      line = ""
      for (field = 1; field <= 6; ++field) {
        line = line (field <= 4 ? integer_text() : real_text())
        if (field == 6) break
        if (random(40) == 0) { line = line "\r\n"; continue }
        line = line delimiter()
      }
      printf "%s\r\n", line > name
    }
    close(name)
  }
}
