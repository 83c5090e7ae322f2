#include "textio/directory_listing.h"

#include <algorithm>
#include <vector>

#include "errors/file_service.h"
#include "textio/console.h"
#include "textio/number_text.h"

namespace powconv {

namespace {

constexpr std::size_t kMaxPatternLength = 255;
constexpr std::size_t kNamePartWidth = 8;
constexpr std::size_t kExtensionPartWidth = 4;  // the point and 3 characters
constexpr std::string_view kDirectoryMark = "<DIR> ";
constexpr std::string_view kFileMark = "      ";
// What ends a pattern that names a drive or a folder: "/" separates folders as "\" does.
constexpr std::string_view kFolderEnds = ":\\/";

void AppendPadded(std::string& cell, std::string_view text, std::size_t width) {
  cell.append(text.substr(0, width));
  cell.append(width - std::min(width, text.size()), ' ');
}

void WriteEntry(Console& console, const DirectoryEntry& entry) {
  if (console.ScreenColumn() + kListingEntryWidth >= console.ScreenWidth()) console.NewLine();
  console.WriteText(ListingEntry(entry));
}

// The bytes free on the pattern's drive, 0 when the host cannot tell.
std::uint64_t DriveFreeSpace(FileSystem& files, const HostNames& names, std::string_view pattern) {
  HostStatus status;
  const std::string folder = names.DriveFolder(names.DriveOf(pattern), status);
  if (status.failed()) return 0;
  const std::uint64_t bytes = files.FreeSpace(folder, status);
  return status.failed() ? 0 : bytes;
}

// The whole count of bytes: a 32-bit count would show today's disks as negative or tiny.
void WriteFreeSpace(Console& console, std::uint64_t bytes) {
  console.WriteText(FormatNumber(Extended::FromUnsigned(bytes)).view());
  console.WriteText("Bytes free");
  console.NewLine();
}

}  // namespace

std::string CompleteSearchPattern(std::string_view pattern) {
  std::string completed(pattern.substr(0, kMaxPatternLength));
  if (!completed.empty() && kFolderEnds.find(completed.back()) != std::string_view::npos) {
    completed += "*.*";
  }
  return completed;
}

std::string ListingEntry(const DirectoryEntry& entry) {
  const std::string_view name = entry.name;
  const std::size_t point = name.find('.');
  std::string cell;
  cell.reserve(kListingEntryWidth);
  AppendPadded(cell, name.substr(0, point), kNamePartWidth);
  std::string_view extension;
  if (point != std::string_view::npos) {
    const std::size_t next_point = name.find('.', point + 1);
    const std::size_t end = next_point == std::string_view::npos ? name.size() : next_point;
    extension = name.substr(point, end - point);
  }
  AppendPadded(cell, extension, kExtensionPartWidth);
  cell.append(entry.is_directory ? kDirectoryMark : kFileMark);
  return cell;
}

void ListFiles(Console& console, FileSystem& files, const HostNames& names,
               std::string_view pattern) {
  const std::string completed = CompleteSearchPattern(pattern);
  console.NewLine();
  const std::vector<DirectoryEntry> found = CallFileService([&](HostStatus& status) {
    std::vector<DirectoryEntry> entries = names.Search(completed, status);
    // A search has no code of its own for want of handles: any other failure, 51.
    if (status.system_failure == kTooManyOpenFiles) status.system_failure = kUnnamedSystemFailure;
    return entries;
  });
  for (const DirectoryEntry& entry : found) WriteEntry(console, entry);
  console.NewLine();
  WriteFreeSpace(console, DriveFreeSpace(files, names, completed));
}

}  // namespace powconv
