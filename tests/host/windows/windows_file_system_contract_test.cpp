// The Windows file system keeps the file system contract, where Windows has what a case needs.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "files/file_system_contract.h"
#include "host/windows/under_wine.h"
#include "host/windows/wide_text.h"
#include "host/windows/windows_file_system.h"

namespace powconv {
namespace {

namespace fs = std::filesystem;

// Gives the shared contract cases a temporary folder of their own. Set-up goes through Win32 and
// the standard library, not through `files_`, so the file system under test does not prepare its
// own cases.
class WindowsSubject final : public ContractSubject {
 public:
  WindowsSubject() {
    // The process id keeps runs side by side apart, the serial number the subjects within one run:
    // the second subject of process 4120 gets powconv-contract-4120-2.
    folder_ = fs::temp_directory_path() /
              ("powconv-contract-" + std::to_string(::GetCurrentProcessId()) + "-" +
               std::to_string(++serial_));
    fs::create_directories(folder_);
  }
  ~WindowsSubject() override {
    // The overload with an error code is needed here, since an exception leaving a destructor
    // would end the whole run.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  FileSystem& Files() override { return files_; }
  std::string Folder() const override { return Wtf8FromWide(folder_.wstring()); }

  std::string Lacks(ContractNeed need) const override {
    // There is no default label, so a compiler can warn when a new need gets no case; the return
    // below the switch catches a value outside the enumeration.
    switch (need) {
      case ContractNeed::kRoot:
      case ContractNeed::kOtherUsers:
        return "Windows has no root, and acting as another user needs that user's password";
      case ContractNeed::kLinks:
        return "a symbolic link needs a privilege or developer mode (and Wine 8 makes none)";
      case ContractNeed::kFifos:
        return "Windows has no FIFOs in a folder";
      case ContractNeed::kImmutableFiles:
        return "Windows has no immutable files";
      case ContractNeed::kFullDevice:
        return "Windows has no device that is always full";
      case ContractNeed::kPermissionBits:
        return "a Windows file's mode holds its attributes, not permission bits";
      case ContractNeed::kPosixNames:
        // Windows 10 has POSIX semantics for both; Wine 8 has neither.
        return UnderWine() ? "Wine 8 removes an open file's name only when its last handle "
                             "closes, and its rename sets the access time"
                           : "";
    }
    return "unknown need";
  }

  void MakeFile(const std::string& name, const std::string& contents) override {
    // The temporary stream closes at the end of the statement, so the bytes are written and the
    // handle is gone on return. Binary mode keeps "\n" from becoming "\r\n".
    std::ofstream(Path(name), std::ios::binary) << contents;
  }
  void MakeFolder(const std::string& name) override { fs::create_directory(Path(name)); }
  void MakeSymlink(const std::string&, const std::string&) override {
    // A case that gets here in spite of Lacks is recorded as failed, rather than passing on set-up
    // that never happened.
    ADD_FAILURE() << "no links here";
  }
  void MakeHardLink(const std::string& existing, const std::string& name) override {
    EXPECT_TRUE(::CreateHardLinkW(Path(name).c_str(), Path(existing).c_str(), nullptr))
        << "CreateHardLinkW " << name << ": " << ::GetLastError();
  }
  void MakeFifo(const std::string&) override { ADD_FAILURE() << "no FIFOs here"; }
  void SetOwnerOfEntry(const std::string&, std::uint32_t, std::uint32_t) override {
    ADD_FAILURE() << "owners are SIDs here";
  }
  // The read-only attribute for a mode without write bits, as Windows' own C library has it.
  void SetModeOfEntry(const std::string& name, std::uint32_t mode) override {
    // The present attributes are read first so that the others, such as hidden, survive. Mode 0444
    // has no bit of 0222 and sets read-only; 0644 leaves 0200 and clears it.
    const DWORD attributes = ::GetFileAttributesW(Path(name).c_str());
    const DWORD read_only = (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
    EXPECT_TRUE(::SetFileAttributesW(Path(name).c_str(),
                                     (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) | read_only));
  }
  void SetImmutable(const std::string&, bool) override { ADD_FAILURE() << "none here"; }
  void RunAs(std::uint32_t, std::uint32_t, const std::function<void()>&) override {
    ADD_FAILURE() << "no other users here";
  }
  // NTFS stamps files with the system time, in steps of 100 ns or of the clock's tick.
  void LetClockTick() override {
    FILETIME start{};
    ::GetSystemTimePreciseAsFileTime(&start);
    // The loop gets past one 100 ns step of the precise clock; the sleep after it outlasts the
    // coarser system tick, usually about 15.6 ms.
    for (FILETIME now = start; ::CompareFileTime(&now, &start) == 0;) {
      std::this_thread::yield();
      ::GetSystemTimePreciseAsFileTime(&now);
    }
    ::Sleep(16);
  }
  std::uint32_t Umask() const override { return 0; }
  std::string FullDevice() override { return {}; }

 private:
  // The conversion's result is used unchecked, so `name` must be valid WTF-8.
  fs::path Path(const std::string& name) const { return folder_ / fs::path(*WideFromWtf8(name)); }

  static inline int serial_ = 0;
  WindowsFileSystem files_;
  fs::path folder_;
};

std::unique_ptr<ContractSubject> MakeWindowsSubject() { return std::make_unique<WindowsSubject>(); }

// The parameter is the factory and not a subject, so no folder is made while the tests are only
// being registered.
INSTANTIATE_TEST_SUITE_P(Windows, FileSystemContract, ::testing::Values(&MakeWindowsSubject));

}  // namespace
}  // namespace powconv
