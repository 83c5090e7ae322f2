/*
 * Turns names typed the DOS way into open host folders and host names. A name is split into drive
 * and rest, the drive is resolved to a starting folder (a mapping from the environment first, the
 * host's own drive otherwise), and WalkName goes on from there, with ComponentByDosName finding
 * each component's host spelling. Search walks to the folder in the same way, but matches the last
 * component against a listing. Failures travel in the HostStatus, which has to be checked before a
 * returned folder is used.
 */
#include "files/host_names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "files/dos_names.h"

namespace powconv {

namespace {

// The drive a name starts with (`current` when none) and the rest of the name.
struct DriveAndRest {
  char drive = 'C';
  std::string_view rest;
};

DriveAndRest SplitDrive(std::string_view name, char current) {
  if (const std::optional<char> drive = DosDriveLetter(name)) return {*drive, name.substr(2)};
  return {current, name};
}

bool StartsAtRoot(std::string_view rest) { return !rest.empty() && IsDosSeparator(rest[0]); }

constexpr std::string_view kUnmappedDriveStart = "drive ";
constexpr std::string_view kUnmappedDriveEnd = ": is not mapped";
constexpr std::string_view kMappedToStart = ": is mapped to ";
constexpr std::string_view kMappedToEnd = ", which is not a folder";

}  // namespace

// Looks for the typed name itself first, which costs one call, and lists the folder only when that
// finds nothing or when the host ignores case. A failed inspection returns the typed name with the
// failure left in `status`.
std::string ComponentByDosName(FileSystem& files, FolderHandle folder, const std::string& typed,
                               HostStatus& status) {
  // Where names ignore case the listing gives the host's own spelling, which a replacement keeps.
  if (!files.NamesIgnoreCase() &&
      (files.InspectAt(folder, typed, LinkUse::kNoFollow, status).kind != FileKind::kMissing ||
       status.failed())) {
    return typed;
  }
  // The listing has a status of its own because only a device failure or too many open files is
  // passed on. After any other failure, such as a folder that may not be read, the name is looked
  // up in whatever was listed.
  HostStatus listing_status;
  std::vector<DirectoryEntry> listing;
  files.ListFolderAt(folder, listing, listing_status);
  if (listing_status.device_failure || listing_status.system_failure == kTooManyOpenFiles) {
    status = listing_status;
  }
  const DosFolder dos_folder(std::move(listing));
  const DosEntry* found = dos_folder.Find(typed);
  // A name not found is no failure here: "DATA." comes back as "DATA", the name a new file would
  // get.
  return found == nullptr ? std::string(WithoutBlankExtension(typed)) : found->host_name;
}

char HostNames::DriveOf(std::string_view name) const {
  HostStatus ignored;
  return SplitDrive(name, files_.CurrentDrive(ignored)).drive;
}

WalkedName HostNames::Walk(std::string_view name, HostStatus& status) const {
  const auto [drive, rest] = SplitDrive(name, files_.CurrentDrive(status));
  const WalkRoot start = StartOf(drive, StartsAtRoot(rest), status);
  if (status.failed()) return {};
  return WalkName(files_, start, SplitDosComponents(rest), ComponentByDosName, status);
}

std::vector<DirectoryEntry> HostNames::Search(std::string_view pattern, HostStatus& status) const {
  const auto [drive, rest] = SplitDrive(pattern, files_.CurrentDrive(status));
  // The folder itself, walked like any name: its last component is the pattern's leaf.
  std::vector<std::string> components = SplitDosComponents(rest);
  // A bare "B:" has no components; the empty one added here becomes an empty leaf, and back()
  // below needs at least one.
  if (components.empty()) components.emplace_back();
  // For "A\*.POW" the walk gets "A" and ".", so it ends in the folder A, and "*.POW" is kept for
  // the matching.
  const std::string leaf = std::exchange(components.back(), ".");
  const WalkRoot start = StartOf(drive, StartsAtRoot(rest), status);
  if (status.failed()) return {};
  const WalkedName walked = WalkName(files_, start, components, ComponentByDosName, status);
  if (status.failed()) return {};
  std::vector<DirectoryEntry> listing = FolderListing(drive, start, *walked.folder, status);
  if (status.failed()) return {};
  std::vector<DirectoryEntry> found = DosFolder(std::move(listing)).Matching(leaf);
  if (found.empty()) {
    status.system_failure = kFileNotFound;
    status.message = "no file matches";
  }
  return found;
}

std::string UnmappedDriveMessage(char drive) {
  return std::string(kUnmappedDriveStart) + drive + std::string(kUnmappedDriveEnd);
}

std::string MappedToNoFolderMessage(char drive, std::string_view folder) {
  return std::string(kUnmappedDriveStart) + drive + std::string(kMappedToStart) +
         std::string(folder) + std::string(kMappedToEnd);
}

// Reads back the texts built by UnmappedDriveMessage and MappedToNoFolderMessage, so they must
// change together, which the shared constants ensure. "drive B: is mapped to /x, which is not a
// folder" gives B and "/x"; any other text gives nullopt.
std::optional<UnmappedDrive> UnmappedDriveOf(std::string_view host_message) {
  if (!host_message.starts_with(kUnmappedDriveStart)) return std::nullopt;
  std::string_view rest = host_message.substr(kUnmappedDriveStart.size());
  if (rest.empty() || rest[0] < 'A' || rest[0] > 'Z') return std::nullopt;
  UnmappedDrive unmapped{rest[0], std::nullopt};
  rest.remove_prefix(1);
  if (rest == kUnmappedDriveEnd) return unmapped;
  // The size check guarantees that both removals below fit in the text.
  if (!rest.starts_with(kMappedToStart) || !rest.ends_with(kMappedToEnd) ||
      rest.size() < kMappedToStart.size() + kMappedToEnd.size()) {
    return std::nullopt;
  }
  rest.remove_prefix(kMappedToStart.size());
  rest.remove_suffix(kMappedToEnd.size());
  unmapped.mapped_to = std::string(rest);
  return unmapped;
}

std::optional<std::string> HostNames::MappedFolder(char drive) const {
  auto mapped = environment_.Get(std::string("POWCONV_DRIVE_") + DosUpper(drive));
  // A variable set to nothing counts as no mapping, so the host's own drive is used.
  if (mapped && mapped->empty()) return std::nullopt;
  return mapped;
}

std::string HostNames::DriveFolder(char drive, HostStatus& status) const {
  return DriveFolders(drive, false, status);
}

std::string HostNames::DriveFolders(char drive, bool root, HostStatus& status) const {
  drive = DosUpper(drive);
  // A mapped folder serves as both the root and the current folder of its drive, so `root` matters
  // only for a drive of the host.
  if (auto mapped = MappedFolder(drive)) return *std::move(mapped);
  if (std::optional<HostDrive> host = files_.Drive(drive, status)) {
    return root ? host->root : host->current;
  }
  // A failure reported by the host is kept; only a drive it simply does not have becomes "not
  // mapped".
  if (status.failed()) return {};
  status.system_failure = kPathNotFound;
  status.message = UnmappedDriveMessage(drive);
  return {};
}

bool HostNames::RefusesAnyComponent(std::string_view name) const {
  // Only the rest of the name is used, so a fixed 'C' saves asking the host for the current drive.
  const std::vector<std::string> components = SplitDosComponents(SplitDrive(name, 'C').rest);
  return std::ranges::any_of(components,
                             [&](const std::string& part) {
                               return files_.RefusesName(WithoutBlankExtension(part));
                             });
}

std::string HostNames::DevicePath(DeviceName device) const {
  // Every kind but a printer takes the COM stem, so callers should pass only printers and serial
  // ports. Printer 2 reads POWCONV_LPT2.
  const char* stem = device.kind == DeviceKind::kPrinter ? "POWCONV_LPT" : "POWCONV_COM";
  return environment_.Get(stem + std::to_string(device.unit)).value_or(std::string());
}

// Opens the folder a walk begins in. "\A" on an unmapped drive starts at the host's root, "A" at
// its current folder; on a mapped drive both start at the mapped folder.
WalkRoot HostNames::StartOf(char drive, bool from_root, HostStatus& status) const {
  const bool mapped = MappedFolder(drive).has_value();
  const bool host_root = from_root && !mapped;
  const std::string folder = DriveFolders(drive, host_root, status);
  if (status.failed()) return {};
  SharedFolder opened = OpenStartFolder(files_, folder, status);
  // A mapping to a name that is no folder is a drive without one, with the way out.
  const bool no_folder =
      status.system_failure == kFileNotFound || status.system_failure == kPathNotFound;
  // Only a missing file or path is reworded as a bad mapping; a device failure or a refused access
  // keeps the host's own words.
  if (mapped && !status.device_failure && no_folder) {
    status.system_failure = kPathNotFound;
    status.message = MappedToNoFolderMessage(DosUpper(drive), folder);
  }
  // The flag is true when the walk starts at the drive's root, which FolderListing relies on to
  // reuse this folder instead of opening the root again.
  return {std::move(opened), host_root || mapped};
}

std::vector<DirectoryEntry> HostNames::FolderListing(char drive, const WalkRoot& start,
                                                     const OpenFolder& folder,
                                                     HostStatus& status) const {
  std::vector<DirectoryEntry> listing;
  files_.ListFolderAt(folder.handle(), listing, status);
  if (status.failed()) return {};
  const SharedFolder root = start.confines_dot_dot
                                ? start.folder
                                : OpenStartFolder(files_, DriveFolders(drive, true, status), status);
  if (status.failed()) return {};
  // Compares device and inode rather than paths, so the root is recognised by whatever route the
  // walk reached it.
  const bool at_root = SameFile(files_.InspectFolder(root->handle(), status),
                                files_.InspectFolder(folder.handle(), status));
  // ListFolderAt leaves these two out. Put in front, they come before the host's entries in a
  // search's result.
  if (!at_root) listing.insert(listing.begin(), {{".", true}, {"..", true}});
  return listing;
}

}  // namespace powconv
