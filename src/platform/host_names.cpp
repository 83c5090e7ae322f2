/*
 * Turns typed names with drives and either slash into places on the host. SplitDrive takes off the
 * drive, MappedFolder and DriveFolder choose where it starts, and the remaining components are
 * matched exactly before letter case is ignored. Walk hands them to WalkName over open folders,
 * while SearchFolder builds a path string through FolderPath and Component. Device names are
 * recognised separately by ReservedDevice, with SerialBaudRate and DevicePath supplying their
 * settings. Failures travel in the HostStatus, which has to be checked before a result is used.
 */
#include "platform/host_names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace powconv {

namespace {

class ProcessEnvironment final : public Environment {
 public:
  // Copies the value, since the pointer from getenv may stop being valid when the environment
  // changes.
  std::optional<std::string> Get(const std::string& variable) const override {
    const char* value = std::getenv(variable.c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  }
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Converts only a to z, whatever the locale, so other bytes, such as those of UTF-8 letters, must
// match exactly.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsLetter(char c) { return Upper(c) >= 'A' && Upper(c) <= 'Z'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return Upper(x) == Upper(y); });
}

// Adds a slash only where the folder does not end in one, so "/" and "X" give "/X" and not "//X".
std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
}

// The drive a name starts with (C when none) and the rest of the name.
struct DriveAndRest {
  char drive = 'C';
  std::string_view rest;
};

// The rest is a view into `name`, which must outlive it. "b:X" gives B and "X"; "1:X" has no
// letter before the colon, so it stays whole on drive C.
DriveAndRest SplitDrive(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' && IsLetter(name[0])) {
    return {Upper(name[0]), name.substr(2)};
  }
  return {'C', name};
}

// Leading and doubled separators leave empty components, but a trailing one does not: "\A\\B\"
// gives "", "A", "", "B".
std::vector<std::string> SplitComponents(std::string_view rest) {
  std::vector<std::string> components;
  while (!rest.empty()) {
    const auto end = std::find_if(rest.begin(), rest.end(), IsSeparator);
    components.emplace_back(rest.begin(), end);
    if (end == rest.end()) break;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.begin()) + 1);
  }
  return components;
}

// The entry that `name` stands for ignoring case: the first in byte order; nullptr for none.
const DirectoryEntry* MatchIgnoringCase(const std::vector<DirectoryEntry>& entries,
                                        std::string_view name) {
  // Taking the smallest name makes the choice independent of the listing's order: with "data" and
  // "DATA" present, "Data" finds "DATA". The pointer leads into `entries` and is good only as long
  // as that vector is unchanged.
  const DirectoryEntry* best = nullptr;
  for (const DirectoryEntry& entry : entries) {
    if (SameIgnoringCase(entry.name, name) && (best == nullptr || entry.name < best->name)) {
      best = &entry;
    }
  }
  return best;
}

constexpr std::array<unsigned, 10> kBaudRates = {75,   110,  150,  300,  600,
                                                 1200, 1800, 2400, 4800, 9600};

}  // namespace

const Environment& HostEnvironment() {
  static const ProcessEnvironment environment;
  return environment;
}

std::optional<DeviceName> ReservedDevice(std::string_view name) {
  if (name.size() < 5) return std::nullopt;
  std::string prefix(name.substr(0, 5));
  std::ranges::transform(prefix, prefix.begin(), Upper);
  if (prefix == "KYBD:") return DeviceName{DeviceKind::kKeyboard};
  if (prefix == "SCRN:") return DeviceName{DeviceKind::kScreen};
  if (prefix == "NULL:") return DeviceName{DeviceKind::kNull};
  // Means something only after an LPT or COM prefix, which the tests below check along with the
  // range. A character below "0" wraps to a large number and so fails the range too.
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
  // The first five characters are the device name. The position is capped because substr throws
  // when it lies past the end.
  const std::string_view options = name.substr(std::min<std::size_t>(5, name.size()));
  if (options.empty()) return 0;
  unsigned baud = 0;
  const auto [end, error] = std::from_chars(options.data(), options.data() + options.size(), baud);
  // The number must use up all the text and be in the table: "COM1:9600" gives 9600, "COM1:9600,N"
  // nothing. A typed 0 is not in the table, so a result of 0 can only mean that no option was
  // given.
  if (error != std::errc() || end != options.data() + options.size() ||
      std::ranges::find(kBaudRates, baud) == kBaudRates.end()) {
    return std::nullopt;
  }
  return baud;
}

std::string ComponentIgnoringCase(FileSystem& files, FolderHandle folder, const std::string& typed,
                                  HostStatus& status) {
  // An exact name wins without a listing. A failed inspection also returns the typed name, with
  // the failure left in `status`.
  if (files.InspectAt(folder, typed, LinkUse::kNoFollow, status).kind != FileKind::kMissing ||
      status.failed()) {
    return typed;
  }
  // The listing has its own status because a folder that cannot be listed may still be usable: an
  // ordinary failure is dropped and the typed name kept, and only a device failure reaches the
  // caller.
  HostStatus listing;
  std::vector<DirectoryEntry> entries;
  files.ListFolderAt(folder, entries, listing);
  if (listing.device_failure) status = listing;
  const DirectoryEntry* match = MatchIgnoringCase(entries, typed);
  return match == nullptr ? typed : match->name;
}

WalkedName HostNames::Walk(std::string_view name, HostStatus& status) const {
  const auto [drive, rest] = SplitDrive(name);
  const bool from_root = !rest.empty() && IsSeparator(rest[0]);
  // Only an unmapped C has a root apart from its current folder. For a mapped drive "\X" and "X"
  // both start at the mapped folder.
  const bool host_root = from_root && drive == 'C' && !MappedFolder(drive);
  const std::string start = host_root ? "/" : DriveFolder(drive, status);
  if (status.failed()) return {};
  const WalkRoot root{OpenStartFolder(files_, start, status)};
  if (status.failed()) return {};
  return WalkName(files_, root, SplitComponents(rest), ComponentIgnoringCase, status);
}

HostSearch HostNames::SearchFolder(std::string_view pattern, HostStatus& status) const {
  const auto [drive, rest] = SplitDrive(pattern);
  const auto last = std::find_if(rest.rbegin(), rest.rend(), IsSeparator);
  // Counts up to and including the last separator, or 0 without one. For "B:\DATA\*.POW" the rest
  // is "\DATA\*.POW" and the length 6, which leaves "\DATA\" and "*.POW".
  const auto folder_length = static_cast<std::size_t>(rest.rend() - last);
  const bool from_root = !rest.empty() && IsSeparator(rest[0]);
  return {FolderPath(drive, from_root, rest.substr(0, folder_length), status),
          std::string(rest.substr(folder_length))};
}

std::optional<std::string> HostNames::MappedFolder(char drive) const {
  auto mapped = environment_.Get(std::string("POWCONV_DRIVE_") + Upper(drive));
  // An empty value counts as unset, so C falls back to the host and any other drive is reported as
  // unmapped.
  if (mapped && mapped->empty()) return std::nullopt;
  return mapped;
}

std::string HostNames::DriveFolder(char drive, HostStatus& status) const {
  drive = Upper(drive);
  // The mapping is asked first so that it can also replace the working folder for C.
  if (auto mapped = MappedFolder(drive)) return *std::move(mapped);
  if (drive == 'C') return files_.WorkingFolder(status);
  status.system_failure = kPathNotFound;
  status.message = std::string("drive ") + drive + ": is not mapped";
  return {};
}

// Every kind but a printer is looked up as a serial port, so pass only those two kinds, with the
// unit set: printer 2 reads POWCONV_LPT2.
std::string HostNames::DevicePath(DeviceName device) const {
  const char* stem = device.kind == DeviceKind::kPrinter ? "POWCONV_LPT" : "POWCONV_COM";
  return environment_.Get(stem + std::to_string(device.unit)).value_or(std::string());
}

std::string HostNames::FolderPath(char drive, bool from_root, std::string_view components,
                                  HostStatus& status) const {
  const bool host_root = from_root && drive == 'C' && !MappedFolder(drive);
  std::string path = host_root ? "/" : DriveFolder(drive, status);
  if (status.failed()) return {};
  while (!components.empty()) {
    const auto end = std::find_if(components.begin(), components.end(), IsSeparator);
    const auto length = static_cast<std::size_t>(end - components.begin());
    // Each component is looked up in the path resolved so far, so a corrected letter case carries
    // on into the next lookup. Empty components from leading or doubled separators are skipped.
    if (length > 0) path = Component(path, components.substr(0, length), status);
    if (status.failed()) return {};
    // The last component may have no separator after it, so the step is capped at what is left.
    components.remove_prefix(std::min(length + 1, components.size()));
  }
  return path;
}

std::string HostNames::Component(const std::string& folder, std::string_view name,
                                 HostStatus& status) const {
  std::string exact = Join(folder, name);
  // ListFolder leaves these two out, so they could not be matched there and are passed on
  // unresolved.
  if (name == "." || name == "..") return exact;
  if (files_.Inspect(exact, status).kind != FileKind::kMissing || status.failed()) return exact;
  HostStatus listing;
  std::vector<DirectoryEntry> entries;
  files_.ListFolder(folder, entries, listing);
  // As in ComponentIgnoringCase, only a device failure stops the lookup; after any other listing
  // failure the name goes on as given unless a listed entry matches.
  if (listing.device_failure) {
    status = listing;
    return exact;
  }
  const DirectoryEntry* match = MatchIgnoringCase(entries, name);
  return match == nullptr ? exact : Join(folder, match->name);
}

}  // namespace powconv
