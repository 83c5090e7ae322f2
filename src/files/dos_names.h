// The one home of the DOS name rules: a name as typed (case, length, drive, separators), the
// reserved device names, which bytes a DOS name may hold, the 8.3 form of a host name that fits
// it and the short alias of one that does not, search patterns in the 8.3 form, and the lookup of
// one typed name among a folder's entries. Pure logic over one listing of a folder, so that every
// lookup and every search costs one listing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/file_system.h"

namespace powconv {

// `c` as DOS names compare it: an ASCII lower-case letter upper-cased, every other byte as it is.
constexpr char DosUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True for a byte a DOS name may hold: a letter (either case; names compare upper-cased), a digit,
// or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~. Blanks, points, wildcards, separators, control bytes
// and bytes 80h and above are not.
bool IsDosCharacter(char c);

// True when DOS would refuse `leaf` as the name of a new file (bad file name, 64): it holds a byte
// that is neither a DOS character nor a point, a wildcard among them.
bool IsBadNewFileName(std::string_view leaf);

// A typed name as DOS reads it: a point with nothing after it ends the name with a blank
// extension, so "DATA." is "DATA"; every other name (".", "..", "A.B.") as it is.
std::string_view WithoutBlankExtension(std::string_view typed);

// --- Names as typed ---

// The longest name DOS takes; a longer one is cut to this.
inline constexpr std::size_t kMaxNameLength = 255;

// A typed name as DOS reads it at opening: upper-cased (DosUpper), at most kMaxNameLength
// characters. Empty when `name` is.
std::string TypedDosName(std::string_view name);

// True for "\" and "/", which both separate folders.
bool IsDosSeparator(char c);

// The drive a name starts with ("B:" gives 'B', either case upper-cased); nullopt when it
// starts with none.
std::optional<char> DosDriveLetter(std::string_view name);

// The components between separators: "A\B/C" gives A, B, C; a separator first or two in a
// row give an empty one, a separator last none. None for an empty name.
std::vector<std::string> SplitDosComponents(std::string_view rest);

// --- Devices ---

enum class DeviceKind : std::uint8_t { kKeyboard, kScreen, kNull, kPrinter, kSerial };

struct DeviceName {
  DeviceKind kind;
  std::uint8_t unit = 0;  // 1 to 3 for a printer, 1 or 2 for a serial port
  bool operator==(const DeviceName&) const = default;
};

// The device a name opens: its first five characters, upper-cased, are "KYBD:", "SCRN:",
// "NULL:", "LPT1:" to "LPT3:", "COM1:" or "COM2:".
std::optional<DeviceName> ReservedDevice(std::string_view name);

// The serial options after "COMn:": a baud rate (75, 110, 150, 300, 600, 1200, 1800, 2400,
// 4800 or 9600), or 0 when nothing follows the colon; nullopt for anything else.
std::optional<unsigned> SerialBaudRate(std::string_view name);

// --- 8.3 names ---

// A name in the 8.3 form: 8 name and 3 extension characters, upper-cased and padded with blanks.
// In a pattern, '?' stands for any character or padding blank.
class ShortName {
 public:
  // `name` and `extension`, upper-cased, cut to 8 and 3 characters and padded.
  ShortName(std::string_view name, std::string_view extension);

  // The 11 characters, name then extension, padded: "DATA    POW".
  std::string_view Form() const { return {chars_.data(), chars_.size()}; }

  // How the name is shown and typed: "DATA.POW", "README", "LONGFI~1.POW", "." and "..".
  std::string Text() const;

  bool operator==(const ShortName&) const = default;

 private:
  std::array<char, 11> chars_;
};

struct ShortNameHash {
  std::size_t operator()(const ShortName& name) const;
};

// The 8.3 form of a host name that fits it: upper-cased, 1 to 8 DOS characters, optionally a point
// and 1 to 3 DOS characters; "." and ".." are their own forms. nullopt for every other name.
std::optional<ShortName> FittingShortName(std::string_view host_name);

// A pattern's leaf in the 8.3 form: split at its last point, each part upper-cased and cut to 8 or
// 3 characters, a '*' turned into '?' up to the end of its part (what follows it in the part is
// ignored), then padded; "*A.POW" is "????????POW", "*." is "????????   ". "." and ".." stand for
// themselves.
ShortName ShortPattern(std::string_view leaf);

// True when `name` matches `pattern` position by position, a '?' matching anything.
bool MatchesShortPattern(const ShortName& pattern, const ShortName& name);

// One entry of a folder with the 8.3 name it is shown, matched and typed by.
struct DosEntry {
  std::string host_name;
  bool is_directory = false;
  std::optional<ShortName> short_name;  // none for a hidden name (a point first, not "." or "..")
};

// The entries of one folder with their 8.3 names. An entry the volume gives a short name of its
// own (DirectoryEntry::short_name, Windows) is shown and found by it. A name that fits 8.3 keeps
// its form, except that
// of names differing only in letter case only the first in byte order does. The others and every
// name that does not fit get an alias: the first 6 DOS characters of the part before the last
// point ("_" when there are none), '~', a number, and the first 3 DOS characters after the last
// point behind a point when there are any (longfilename.pow: LONGFI~1.POW). They are numbered
// together in byte order of the host names, each taking the smallest number whose alias is no
// other entry's 8.3 name (the volume's short names included); from ~10 on the stem gives 5
// characters, from ~100 on 4, and so on. Hidden names (a point first, or marked hidden by the
// host) get no 8.3 name and take no number. Building costs about a sort of the names.
class DosFolder {
 public:
  // The entries of one listing of the folder in the host's order; "." and ".." may be among them,
  // for a folder that is not a drive's root.
  explicit DosFolder(std::vector<DirectoryEntry> listing);

  const std::vector<DosEntry>& Entries() const { return entries_; }

  // The entry a typed name names: the host name exactly, else regardless of letter case (the first
  // in byte order when several match), else by 8.3 form or alias ("DATA." by that of "DATA");
  // nullptr when none does.
  const DosEntry* Find(std::string_view typed) const;

  // What a search for the pattern leaf lists: the entries whose 8.3 name matches it, hidden ones
  // never, in the host's order, each named by its 8.3 name's text.
  std::vector<DirectoryEntry> Matching(std::string_view pattern_leaf) const;

 private:
  // What the host says of an entry besides its name.
  struct HostMarks {
    std::string short_name;
    bool hidden = false;
  };
  void GiveShortNames(const std::vector<HostMarks>& marks);
  void GiveAliases(std::vector<std::size_t> numbered);

  std::vector<DosEntry> entries_;
  std::unordered_map<ShortName, std::size_t, ShortNameHash> by_short_name_;
};

}  // namespace powconv
