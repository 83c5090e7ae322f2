// How the system's file names become host paths. A name may start with a drive ("B:"), and "\"
// and "/" both separate folders; a leading separator starts at the drive's root. Drive C is the
// host itself: its root is "/" and its current folder the working folder. Any drive (C too) can
// be mapped to a host folder by the environment variable POWCONV_DRIVE_<letter>, which is then
// both its root and its current folder; a drive neither C nor mapped is failure 3. The name is
// walked over open folders (name_walk.h); each component is looked up in its folder exactly, then
// regardless of letter case; a name found neither way stays as given (upper-cased, so a new
// file is created under that name). Reserved device names open devices instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/name_walk.h"

namespace powconv {

// Where the name mapping reads its settings; tests give their own.
class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nullopt when it is not set.
  virtual std::optional<std::string> Get(const std::string& variable) const = 0;
};

// The process's own environment.
const Environment& HostEnvironment();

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

// A directory search split into the host folder and the wildcard pattern of its last component.
struct HostSearch {
  std::string folder;
  std::string pattern;
};

// The dialogue's lookup of a typed component: the host name exactly, then the first in byte
// order that matches ignoring letter case, else the name as typed.
std::string ComponentIgnoringCase(FileSystem& files, FolderHandle folder, const std::string& typed,
                                  HostStatus& status);

class HostNames {
 public:
  HostNames(FileSystem& files, const Environment& environment)
      : files_(files), environment_(environment) {}

  // Walks `name` to its open folder and leaf. An unmapped drive is failure 3; the walk's and the
  // lookups' host failures are reported too, except a folder that cannot be listed, which
  // leaves the component as given.
  WalkedName Walk(std::string_view name, HostStatus& status) const;

  // The host folder path of `pattern`'s folder part (looked up as Walk does) and its last
  // component, e.g.
  // "B:\DATA\*.POW" is {"<B's folder>/DATA", "*.POW"} and "B:" is {"<B's folder>", ""}.
  HostSearch SearchFolder(std::string_view pattern, HostStatus& status) const;

  // The current folder of `drive` (a letter, either case): failure 3 when it is not mapped.
  std::string DriveFolder(char drive, HostStatus& status) const;

  // The host path of a printer or serial port (POWCONV_LPT1 .. POWCONV_COM2); empty when unmapped.
  std::string DevicePath(DeviceName device) const;

 private:
  // The folder POWCONV_DRIVE_<drive> names; nullopt when it is not set or empty.
  std::optional<std::string> MappedFolder(char drive) const;
  std::string FolderPath(char drive, bool from_root, std::string_view components,
                         HostStatus& status) const;
  std::string Component(const std::string& folder, std::string_view name, HostStatus& status) const;

  FileSystem& files_;
  const Environment& environment_;
};

}  // namespace powconv
