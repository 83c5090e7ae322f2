// The reader of the new structure (2.1): a file whose first ten fields are the header, read whole
// as the 265 lines the writer writes and held against the writer's own text, so that a file is
// left alone only when it holds exactly the bytes the design program reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/record_store.h"

namespace powconv {

struct NewFileVerdict {
  enum class Kind : std::uint8_t {
    kExact,     // the bytes the writer writes from the values the file holds
    kNotExact,  // every value reads, but the bytes differ
    kDamaged,   // anything else
  };
  Kind kind = Kind::kExact;
  // kNotExact: how the bytes differ, each once, in the order of this list: "LF line ends", "CR
  // line ends", "no line end after the last line", "blanks", "commas", "number text", "bytes
  // after the last line".
  std::vector<std::string> differences;
  // kDamaged: the line (counted from 1) and what is wrong with it, "5 fields, not 7", "field 3:
  // '2.5' is not a whole number"; field texts quoted.
  int line = 0;
  std::string damage;
};

// Reads `bytes` as the new structure into the records of `store` (its header value and cable
// factors must be what the lines hold) and judges it. `whole` is false when the file goes on
// after `bytes`, which no new-structure file does. Lines end in CR LF, LF or CR; each is read by
// the old reader's field rules: one field on lines 1 to 10, seven on the others, plain numbers
// (the integers whole and within 16 bits, the reals within binary32) and the block location "U".
// Only blanks and line ends may follow line 265, up to an end-of-file mark if there is one.
// Never raises; leaves no pending arithmetic code.
NewFileVerdict ReadNewFile(std::string_view bytes, bool whole, RecordStore& store);

}  // namespace powconv
