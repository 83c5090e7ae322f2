// How the system's file names become host paths. A name may start with a drive ("B:"), and "\"
// and "/" both separate folders; a leading separator starts at the drive's root. The drives the
// host has are its own (FileSystem::Drive): on POSIX drive C alone, its root "/" and its current
// folder the working folder; on Windows every drive letter Windows has. Any drive can be mapped
// to a host folder by the environment variable POWCONV_DRIVE_<letter>, which is then both its
// root and its current folder; a drive neither the host's nor mapped, or mapped to a name that
// is missing or no folder, is failure 3. A typed ".."
// at a drive's root stays there. The name is walked over open folders (name_walk.h); each
// component is looked up in its folder as a DOS program would find it (ComponentByDosName); a
// name found no way stays as given, so a new file is created under that name. Reserved device
// names open devices instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_names.h"
#include "files/file_system.h"
#include "files/name_walk.h"

namespace powconv {

// Where the name mapping reads its settings; tests give their own.
class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nullopt when it is not set.
  virtual std::optional<std::string> Get(const std::string& variable) const = 0;
};

// The dialogue's lookup of a typed component in `folder`: the host name exactly, else from one
// listing of the folder (DosFolder::Find): regardless of letter case, the first in byte order,
// then by 8.3 form or alias; else the name as typed (a blank extension dropped: "DATA." names
// "DATA"). A folder that cannot be listed leaves the name as typed, unless a device failed or
// the host had no handle left for the listing (failure 4): those fail the lookup.
std::string ComponentByDosName(FileSystem& files, FolderHandle folder, const std::string& typed,
                               HostStatus& status);

// The host words of the failure 3 a drive that maps to no folder gives: "drive B: is not
// mapped", or, mapped to a name that is no folder, "drive B: is mapped to PATH, which is not a
// folder" (`folder` as it is given: a message for a terminal gives it quoted).
std::string UnmappedDriveMessage(char drive);
std::string MappedToNoFolderMessage(char drive, std::string_view folder);

// What such a message says: the drive, and the folder it is mapped to when it is.
struct UnmappedDrive {
  char drive = 'C';
  std::optional<std::string> mapped_to;
};

// The drive an UnmappedDriveMessage or MappedToNoFolderMessage names; nullopt for any other
// message.
std::optional<UnmappedDrive> UnmappedDriveOf(std::string_view host_message);

class HostNames {
 public:
  HostNames(FileSystem& files, const Environment& environment)
      : files_(files), environment_(environment) {}

  // Walks `name` to its open folder and leaf. An unmapped drive is failure 3; the walk's and the
  // lookups' host failures are reported too, except a folder that cannot be listed, which
  // leaves the component as given.
  WalkedName Walk(std::string_view name, HostStatus& status) const;

  // What a directory search for `pattern` (ending in its leaf, as CompleteSearchPattern leaves
  // it) finds: its folder part walked as Walk does, then one listing of that folder, "." and ".."
  // first unless it is its drive's root, matched by the leaf in the 8.3 form
  // (DosFolder::Matching) and named by their 8.3 names. "B:\DATA\*.POW" searches DATA on drive B
  // for "*.POW". Failure 2 when nothing matches; the walk's failures (3 for a folder that is
  // missing) and the listing's.
  std::vector<DirectoryEntry> Search(std::string_view pattern, HostStatus& status) const;

  // The drive `name` names, else the host's current drive (FileSystem::CurrentDrive).
  char DriveOf(std::string_view name) const;

  // The current folder of `drive` (a letter, either case): failure 3 when it is neither mapped
  // nor the host's.
  std::string DriveFolder(char drive, HostStatus& status) const;

  // True when a component of the typed `name` is one the host refuses by name
  // (FileSystem::RefusesName): the dialogue's bad file name, before anything is opened.
  bool RefusesAnyComponent(std::string_view name) const;

  // The host path of a printer or serial port (POWCONV_LPT1 .. POWCONV_COM2); empty when unmapped.
  std::string DevicePath(DeviceName device) const;

 private:
  // The folder POWCONV_DRIVE_<drive> names; nullopt when it is not set or empty.
  std::optional<std::string> MappedFolder(char drive) const;
  // The root (`root`) or the current folder of `drive`: the mapped folder for both, else the
  // host's; failure 3 for a drive neither has.
  std::string DriveFolders(char drive, bool root, HostStatus& status) const;
  // Where a walk of a name on `drive` starts: the drive's root when `from_root`, else its
  // current folder. It confines ".." exactly when it is the drive's root: a mapped folder is
  // both, and only drive C's current folder, the working folder, is not its root "/".
  WalkRoot StartOf(char drive, bool from_root, HostStatus& status) const;
  // One listing of `folder`, reached from `start` on `drive`, with "." and ".." first unless
  // `folder` is its drive's root.
  std::vector<DirectoryEntry> FolderListing(char drive, const WalkRoot& start,
                                            const OpenFolder& folder, HostStatus& status) const;

  FileSystem& files_;
  const Environment& environment_;
};

}  // namespace powconv
