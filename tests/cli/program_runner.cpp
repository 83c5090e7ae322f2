/*
 * Builds the sample old and new files that the command-line tests feed to the program, and gives
 * those tests a folder to write, read and list. Names are held as UTF-8 text and become paths
 * through HostPath just before the disk is touched. The program's standard output and error are
 * caught in two files beside the folder, so its listing does not show them and the destructor has
 * to remove them separately.
 */
#include "cli/program_runner.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "datafiles/expected_new_file.h"

namespace powconv::testing {

namespace {

namespace fs = std::filesystem;

constexpr int kFieldCount = 1530;
const char* const kRecordFields[] = {"1", "2", "3", "4", "12.5", "0.25"};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened yields an empty string, the same as an empty file.
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

fs::path HostPath(const std::string& name) {
  // The u8string makes the path take the name as UTF-8; a plain char string would go through the
  // code page on Windows.
  return fs::path(std::u8string(name.begin(), name.end()));
}

std::string Utf8Text(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::string OldFile() { return OldFileWithFields(kFieldCount); }

std::string OldFileWithFields(int field_count) {
  std::string bytes;
  for (int field = 0; field < field_count; ++field) {
    bytes += kRecordFields[field % 6];
    // A separator follows the last field too: 8 fields give "1,2,3,4,12.5,0.25\r\n1,2,".
    bytes += field % 6 == 5 ? "\r\n" : ",";
  }
  return bytes;
}

std::string OldFileWithRecordLines(const std::map<int, std::string>& lines) {
  std::string bytes;
  for (int record = 1; record <= 255; ++record) {
    const auto found = lines.find(record);
    bytes += (found != lines.end() ? found->second : "1,2,3,4,12.5,0.25") + "\r\n";
  }
  return bytes;
}

std::string NewFile() {
  std::string bytes(expected::kHeaderLines);
  for (int record = 0; record < 255; ++record) bytes += expected::kFractionRecordLine;
  return bytes;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // A test may have taken the folder's permissions away, and the removal below would then fail.
  // The error code keeps the destructor from throwing.
  fs::permissions(HostPath(path_), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(HostPath(path_), ignored);
  fs::remove(HostPath(ScratchPath("out")), ignored);
  fs::remove(HostPath(ScratchPath("err")), ignored);
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
  const fs::path path = HostPath(*this / name);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string TempFolder::Read(const std::string& name) const {
  return ReadFile(HostPath(*this / name));
}

Files TempFolder::Contents() const {
  Files contents;
  const fs::path top = HostPath(path_);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
    const std::string name = Utf8Text(entry.path().lexically_relative(top));
    // Links are asked about first, because is_directory follows them and would list a link to a
    // folder as "/".
    if (entry.is_symlink()) {
      contents[name] = "-> " + Utf8Text(fs::read_symlink(entry.path()));
    } else if (entry.is_directory()) {
      contents[name] = "/";
    } else {
      contents[name] = ReadFile(entry.path());
    }
  }
  return contents;
}

std::string TempFolder::StartedOutput() const { return ReadFile(HostPath(ScratchPath("out"))); }

std::string TempFolder::StartedErrorOutput() const {
  return ReadFile(HostPath(ScratchPath("err")));
}

bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace powconv::testing
