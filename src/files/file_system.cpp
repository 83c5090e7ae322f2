/*
 * Supplies the default answers of a POSIX host, makes and recognises temporary names, and splits
 * host paths as plain text. The splitting functions never ask the host whether a path exists.
 * Drive alone calls another method of the class, WorkingFolder, and so can leave a failure in the
 * status.
 */
#include "files/file_system.h"

#include "files/dos_names.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace powconv {

std::string FileSystem::OwnPortPath(DeviceName) const { return {}; }

bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool CallerIdentity::IsMemberOf(std::uint32_t group) const {
  return std::ranges::find(groups, group) != groups.end();
}

namespace {

// The exact length keeps the two kinds of name apart: ".powconv-" and 8 characters make 17,
// ".powconv-old-" and 8 make 21, so neither passes for the other.
bool IsNameOfPattern(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + 8 && name.starts_with(prefix) &&
         std::all_of(name.begin() + prefix.size(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

bool IsTempFileName(std::string_view name) { return IsNameOfPattern(name, kTempFilePrefix); }

bool IsBackupTempFileName(std::string_view name) {
  return IsNameOfPattern(name, kBackupTempPrefix);
}

std::string UniqueSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string suffix(8, ' ');
  // The size less 1 leaves out the terminating NUL, giving indexes 0 to 35.
  for (char& letter : suffix) letter = kLetters[generator() % (sizeof kLetters - 1)];
  return suffix;
}

HostPath FileSystem::SplitHostPath(std::string_view path) const {
  HostPath split;
  if (path.starts_with('/')) split.start = "/";
  // "/a//b" gives an empty component, "a", an empty one and "b"; a slash at the end adds none.
  while (!path.empty()) {
    const auto slash = path.find('/');
    split.components.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return split;
}

std::optional<HostDrive> FileSystem::Drive(char letter, HostStatus& status) {
  if (letter != 'C') return std::nullopt;
  // A failure of WorkingFolder still returns a drive, so callers must check the status too.
  return HostDrive{"/", WorkingFolder(status)};
}

std::string FolderOf(std::string_view path, std::string_view separators) {
  const auto slash = path.find_last_of(separators);
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view LeafOf(std::string_view path, std::string_view separators) {
  const auto slash = path.find_last_of(separators);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace powconv
