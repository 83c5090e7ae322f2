/*
 * Gives the names of a host folder 8.3 short forms and resolves typed names and patterns against
 * them. The DosFolder constructor takes a listing, GiveShortNames hands out the forms that fit,
 * and GiveAliases then numbers the names left over; by_short_name_ is the index through which both
 * keep the forms unique. Find and Matching only read the result. The free functions at the end
 * take typed names apart into drive letter, components, device and baud rate.
 */
#include "files/dos_names.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <functional>

namespace powconv {

namespace {

constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kExtensionWidth = 3;
// Six characters, the '~' and one digit fill the eight places of kNameWidth exactly.
constexpr std::size_t kAliasStemWidth = 6;  // the stem before '~' and a one-digit number
constexpr std::string_view kDosPunctuation = "!#$%&'()-@^_`{}~";

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

bool IsHidden(std::string_view name) { return name.starts_with('.') && !IsDotEntry(name); }

bool AllDosCharacters(std::string_view text) { return std::ranges::all_of(text, IsDosCharacter); }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return DosUpper(x) == DosUpper(y); });
}

// The parts of a name split at its point (the last one when `last`): no extension when there is
// no point.
struct NameParts {
  std::string_view name;
  std::string_view extension;
};

// "A.B.C" splits into "A.B" and "C" at the last point, but into "A" and "B.C" at the first. A name
// ending in its point gives an empty extension just as a name without one does, so a caller that
// must tell them apart compares lengths.
NameParts SplitAtPoint(std::string_view text, bool last) {
  const std::size_t point = last ? text.rfind('.') : text.find('.');
  if (point == std::string_view::npos) return {text, {}};
  return {text.substr(0, point), text.substr(point + 1)};
}

// One part of a pattern: cut to `width`, a '*' filling the rest of the part with '?'.
std::string PatternPart(std::string_view part, std::size_t width) {
  std::string form;
  for (const char c : part.substr(0, width)) {
    if (c == '*') {
      form.resize(width, '?');
      break;
    }
    form += c;
  }
  return form;
}

// Characters outside the DOS set are skipped rather than replaced, and the limit counts only those
// kept: "my file" gives "MYFILE" at six.
std::string DosCharactersOf(std::string_view text, std::size_t at_most) {
  std::string kept;
  for (const char c : text) {
    if (kept.size() == at_most) break;
    if (IsDosCharacter(c)) kept += DosUpper(c);
  }
  return kept;
}

// What every alias of a host name is built from: the stem as far as any alias uses it, and the
// extension.
struct AliasParts {
  std::string stem;
  std::string extension;
};

AliasParts AliasPartsOf(std::string_view host_name) {
  const NameParts parts = SplitAtPoint(host_name, true);
  AliasParts alias{DosCharactersOf(parts.name, kAliasStemWidth),
                   DosCharactersOf(parts.extension, kExtensionWidth)};
  // A name such as "+++.txt" keeps no stem character at all; the underscore gives it the alias
  // "_~1.TXT".
  if (alias.stem.empty()) alias.stem = "_";
  return alias;
}

// The alias with `number`: the stem gives up a character for every digit beyond the first.
ShortName AliasWithNumber(const AliasParts& parts, std::size_t number) {
  const std::string digits = std::to_string(number);
  assert(digits.size() < kNameWidth);  // the number never exceeds the folder's entries plus one
  // With stem "LONGNA", number 1 leaves seven minus one places and gives "LONGNA~1"; number 10
  // leaves five and gives "LONGN~10".
  const std::size_t stem_width = kNameWidth - 1 - digits.size();
  return ShortName(parts.stem.substr(0, stem_width) + '~' + digits, parts.extension);
}

constexpr std::array<unsigned, 10> kBaudRates = {75,   110,  150,  300,  600,
                                                 1200, 1800, 2400, 4800, 9600};

}  // namespace

bool IsDosCharacter(char c) {
  const char upper = DosUpper(c);
  return (upper >= 'A' && upper <= 'Z') || (c >= '0' && c <= '9') ||
         kDosPunctuation.find(c) != std::string_view::npos;
}

// Drops a closing point only when it is the sole one: "README." becomes "README", while "A.B." and
// the two dot entries stay as typed.
std::string_view WithoutBlankExtension(std::string_view typed) {
  if (IsDotEntry(typed) || !typed.ends_with('.') || typed.find('.') != typed.size() - 1) {
    return typed;
  }
  return typed.substr(0, typed.size() - 1);
}

// Points pass wherever they stand and however many there are, and an empty leaf passes too; a
// blank or a '*' makes the name bad.
bool IsBadNewFileName(std::string_view leaf) {
  return !std::ranges::all_of(leaf, [](char c) { return c == '.' || IsDosCharacter(c); });
}

ShortName::ShortName(std::string_view name, std::string_view extension) {
  // Blank padding gives each form the same width, so comparing and hashing can use the whole
  // array. Parts longer than their field are cut by the loop below.
  chars_.fill(' ');
  const auto place = [this](std::string_view part, std::size_t start, std::size_t width) {
    for (std::size_t i = 0; i < std::min(width, part.size()); ++i)
      chars_[start + i] = DosUpper(part[i]);
  };
  place(name, 0, kNameWidth);
  place(extension, kNameWidth, kExtensionWidth);
}

std::string ShortName::Text() const {
  const auto trimmed = [](std::string_view part) {
    // For a part that is all blanks the search gives npos, and adding 1 wraps it to 0, so the
    // result is empty.
    return part.substr(0, part.find_last_not_of(' ') + 1);
  };
  std::string text(trimmed(Form().substr(0, kNameWidth)));
  const std::string_view extension = trimmed(Form().substr(kNameWidth));
  if (!extension.empty()) text.append(".").append(extension);
  return text;
}

std::size_t ShortNameHash::operator()(const ShortName& name) const {
  return std::hash<std::string_view>{}(name.Form());
}

std::optional<ShortName> FittingShortName(std::string_view host_name) {
  if (IsDotEntry(host_name)) return ShortName(host_name, {});
  // Splitting at the first point leaves any second point in the extension, where it is no DOS
  // character, so "a.b.c" does not fit.
  const NameParts parts = SplitAtPoint(host_name, false);
  // Tells "README." from "README": the first has a point with nothing after it and is refused, the
  // second fits.
  const bool has_point = parts.name.size() < host_name.size();
  const bool name_fits =
      !parts.name.empty() && parts.name.size() <= kNameWidth && AllDosCharacters(parts.name);
  const bool extension_fits =
      !has_point || (!parts.extension.empty() && parts.extension.size() <= kExtensionWidth &&
                     AllDosCharacters(parts.extension));
  if (!name_fits || !extension_fits) return std::nullopt;
  return ShortName(parts.name, parts.extension);
}

// A missing extension becomes three blanks, not wildcards: "*" matches only names without an
// extension, while "*.*" becomes eleven '?' and matches every form.
ShortName ShortPattern(std::string_view leaf) {
  if (IsDotEntry(leaf)) return ShortName(leaf, {});
  const NameParts parts = SplitAtPoint(leaf, true);
  return ShortName(PatternPart(parts.name, kNameWidth),
                   PatternPart(parts.extension, kExtensionWidth));
}

// A '?' also accepts the blank padding, so "A?" matches both "A" and "AB".
bool MatchesShortPattern(const ShortName& pattern, const ShortName& name) {
  return std::ranges::equal(pattern.Form(), name.Form(),
                            [](char p, char n) { return p == '?' || p == n; });
}

DosFolder::DosFolder(std::vector<DirectoryEntry> listing) {
  entries_.reserve(listing.size());
  by_short_name_.reserve(listing.size());
  // marks[i] belongs to entries_[i], so the two must be filled in step; the marks are needed only
  // while short names are given.
  std::vector<HostMarks> marks;
  marks.reserve(listing.size());
  for (DirectoryEntry& entry : listing) {
    entries_.push_back({std::move(entry.name), entry.is_directory, std::nullopt});
    marks.push_back({std::move(entry.short_name), entry.hidden});
  }
  GiveShortNames(marks);
}

// The volume's short names and fitting names first, since every alias must avoid all of their
// forms whatever their byte order.
void DosFolder::GiveShortNames(const std::vector<HostMarks>& marks) {
  std::vector<std::size_t> numbered;
  std::vector<bool> named(entries_.size(), false);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // A hidden entry gets no short name, so Matching leaves it out, but Find still reaches it by
    // its host name.
    if (marks[i].hidden) continue;
    const std::optional<ShortName> own = FittingShortName(marks[i].short_name);
    // When the volume gives no usable short name, or another entry already holds it, the entry
    // stays unnamed and the second pass deals with it.
    named[i] = own && by_short_name_.try_emplace(*own, i).second;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string& name = entries_[i].host_name;
    if (named[i] || marks[i].hidden || IsHidden(name)) continue;
    const std::optional<ShortName> form = FittingShortName(name);
    if (!form) {
      numbered.push_back(i);
      continue;
    }
    const auto [owner, first] = by_short_name_.try_emplace(*form, i);
    if (first) continue;
    // A case duplicate: the first in byte order keeps the form, the other takes an alias.
    std::size_t& keeper = owner->second;
    if (name < entries_[keeper].host_name) {
      numbered.push_back(keeper);
      keeper = i;
    } else {
      numbered.push_back(i);
    }
  }
  // Written only after the loop, because a form can still change its owner while case duplicates
  // are being settled.
  for (const auto& [form, owner] : by_short_name_) entries_[owner].short_name = form;
  GiveAliases(std::move(numbered));
}

// Each (stem, extension) keeps the number below which every alias it could take is known to be
// another entry's, so the whole folder costs one pass instead of a search from 1 per name.
void DosFolder::GiveAliases(std::vector<std::size_t> numbered) {
  // Sorting by host name lets byte order, not the order of the listing, decide which of several
  // names with the same stem and extension gets the lower number.
  std::ranges::sort(numbered, [this](std::size_t a, std::size_t b) {
    return entries_[a].host_name < entries_[b].host_name;
  });
  std::unordered_map<std::string, std::size_t> next_number;
  for (const std::size_t i : numbered) {
    const AliasParts parts = AliasPartsOf(entries_[i].host_name);
    // The point in the key keeps stem and extension apart, since DosCharactersOf lets no point
    // into either.
    std::size_t& number =
        next_number.try_emplace(parts.stem + '.' + parts.extension, 1).first->second;
    // A taken form makes the insertion fail and the next number is tried. The counter alone is not
    // enough: stems "LONGNA" and "LONGNB" count separately, yet both shorten to "LONGN~10".
    ShortName alias = AliasWithNumber(parts, number);
    while (!by_short_name_.try_emplace(alias, i).second) alias = AliasWithNumber(parts, ++number);
    ++number;
    entries_[i].short_name = alias;
  }
}

// An exact host name wins at once, then the first in byte order among names that differ only in
// case, and last the short form. The pointer leads into entries_, so it is good only while the
// folder lives; null means no entry answers to the name.
const DosEntry* DosFolder::Find(std::string_view typed) const {
  const DosEntry* regardless_of_case = nullptr;
  for (const DosEntry& entry : entries_) {
    if (entry.host_name == typed) return &entry;
    if (SameIgnoringCase(entry.host_name, typed) &&
        (regardless_of_case == nullptr || entry.host_name < regardless_of_case->host_name)) {
      regardless_of_case = &entry;
    }
  }
  if (regardless_of_case != nullptr) return regardless_of_case;
  const std::optional<ShortName> form = FittingShortName(WithoutBlankExtension(typed));
  if (!form) return nullptr;
  const auto owner = by_short_name_.find(*form);
  return owner == by_short_name_.end() ? nullptr : &entries_[owner->second];
}

// The names given back are short forms, not host names, in the order of the listing; an empty
// result means nothing matched.
std::vector<DirectoryEntry> DosFolder::Matching(std::string_view pattern_leaf) const {
  const ShortName pattern = ShortPattern(pattern_leaf);
  std::vector<DirectoryEntry> found;
  for (const DosEntry& entry : entries_) {
    if (entry.short_name && MatchesShortPattern(pattern, *entry.short_name)) {
      found.push_back({entry.short_name->Text(), entry.is_directory});
    }
  }
  return found;
}

// --- Names as typed ---

std::string TypedDosName(std::string_view name) {
  std::string upper(name.substr(0, kMaxNameLength));
  std::ranges::transform(upper, upper.begin(), DosUpper);
  return upper;
}

bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

std::optional<char> DosDriveLetter(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' && DosUpper(name[0]) >= 'A' && DosUpper(name[0]) <= 'Z') {
    return DosUpper(name[0]);
  }
  return std::nullopt;
}

// A leading or doubled separator yields an empty component, but a closing one does not: "/A//B/"
// gives "", "A", "" and "B". Empty input gives no components.
std::vector<std::string> SplitDosComponents(std::string_view rest) {
  std::vector<std::string> components;
  while (!rest.empty()) {
    const auto end = std::find_if(rest.begin(), rest.end(), IsDosSeparator);
    components.emplace_back(rest.begin(), end);
    if (end == rest.end()) break;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.begin()) + 1);
  }
  return components;
}

// --- Devices ---

std::optional<DeviceName> ReservedDevice(std::string_view name) {
  if (name.size() < 5) return std::nullopt;
  // Only the first five characters decide, so "COM1:9600" is recognised as a device and its tail
  // is left for SerialBaudRate.
  std::string prefix(name.substr(0, 5));
  std::ranges::transform(prefix, prefix.begin(), DosUpper);
  if (prefix == "KYBD:") return DeviceName{DeviceKind::kKeyboard};
  if (prefix == "SCRN:") return DeviceName{DeviceKind::kScreen};
  if (prefix == "NULL:") return DeviceName{DeviceKind::kNull};
  // Computed before the character is known to be a digit; one below '0' wraps to a large value,
  // which the range tests refuse.
  const auto unit = static_cast<std::uint8_t>(prefix[3] - '0');
  if (prefix.starts_with("LPT") && prefix[4] == ':' && unit >= 1 && unit <= 3) {
    return DeviceName{DeviceKind::kPrinter, unit};
  }
  if (prefix.starts_with("COM") && prefix[4] == ':' && unit >= 1 && unit <= 2) {
    return DeviceName{DeviceKind::kSerial, unit};
  }
  return std::nullopt;
}

std::optional<unsigned> SerialBaudRate(std::string_view name) {
  // Nothing after the colon gives 0, meaning no rate was typed. Otherwise the whole tail must be a
  // listed rate: "COM1:9600" gives 9600, while "COM1:9600N", "COM1:9601" and "COM1:0" give no
  // value.
  const std::string_view options = name.substr(std::min<std::size_t>(5, name.size()));
  if (options.empty()) return 0;
  unsigned baud = 0;
  const auto [end, error] = std::from_chars(options.data(), options.data() + options.size(), baud);
  if (error != std::errc() || end != options.data() + options.size() ||
      std::ranges::find(kBaudRates, baud) == kBaudRates.end()) {
    return std::nullopt;
  }
  return baud;
}

}  // namespace powconv
