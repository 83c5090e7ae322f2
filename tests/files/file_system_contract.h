// What FileSystem (files/file_system.h) promises, as one table of cases that every file system
// runs: the fake and each host, so that the fake, on which most tests run, cannot drift from
// the hosts. A file system takes part with a ContractSubject and one line in its own test:
//
//   INSTANTIATE_TEST_SUITE_P(Posix, FileSystemContract, ::testing::Values(&MakePosixSubject));
//
// A case the subject cannot set up (a second user needs root; a host without links) is skipped,
// naming the reason the subject gives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace powconv {

// What a case may need beyond an empty folder.
enum class ContractNeed : std::uint8_t {
  kRoot,            // the calls run as root
  kOtherUsers,      // RunAs works
  kLinks,           // MakeSymlink works
  kFifos,           // MakeFifo works
  kImmutableFiles,  // SetImmutable works
  kFullDevice,      // FullDevice names one
  kPermissionBits,  // FileInfo::mode holds POSIX permission bits
  kPosixNames,      // names change as POSIX has it: a removed name is gone at once though its
                    // file is open, and a rename moves no time but the status-change time
};

// A file system under test, with an empty folder of its own and the few ways of building a tree
// that FileSystem itself lacks. Names are relative to Folder(); a failure to build fails the
// test.
class ContractSubject {
 public:
  virtual ~ContractSubject() = default;

  virtual FileSystem& Files() = 0;
  // The empty folder, as a host path that OpenFolder takes.
  virtual std::string Folder() const = 0;
  // Empty when the subject can meet `need`; otherwise why not.
  virtual std::string Lacks(ContractNeed need) const = 0;

  virtual void MakeFile(const std::string& name, const std::string& contents) = 0;
  virtual void MakeFolder(const std::string& name) = 0;
  virtual void MakeSymlink(const std::string& name, const std::string& target) = 0;
  // A second name of the file `existing`.
  virtual void MakeHardLink(const std::string& existing, const std::string& name) = 0;
  virtual void MakeFifo(const std::string& name) = 0;
  // The entry itself, a link or a folder too.
  virtual void SetOwnerOfEntry(const std::string& name, std::uint32_t owner,
                               std::uint32_t group) = 0;
  virtual void SetModeOfEntry(const std::string& name, std::uint32_t mode) = 0;
  // Sets or clears the file's immutable attribute.
  virtual void SetImmutable(const std::string& name, bool immutable) = 0;
  // Runs `body` with the calls made as `user`, a member of `group` alone.
  virtual void RunAs(std::uint32_t user, std::uint32_t group,
                     const std::function<void()>& body) = 0;
  // Returns once a time stamped now would differ from one stamped before the call.
  virtual void LetClockTick() = 0;
  // The bits that created files lose.
  virtual std::uint32_t Umask() const = 0;
  // A device that takes no byte, as a full disk would.
  virtual std::string FullDevice() = 0;
};

using ContractSubjectMaker = std::unique_ptr<ContractSubject> (*)();

// The cases, each on a fresh subject with its folder open.
class FileSystemContract : public ::testing::TestWithParam<ContractSubjectMaker> {
 protected:
  void SetUp() override;
  void TearDown() override;

  FileSystem& files() { return subject_->Files(); }
  // Each of these expects its call to succeed.
  FolderHandle OpenSub(const std::string& name);  // closed by TearDown
  FileHandle Open(FolderHandle in, const std::string& name, OpenPurpose purpose, LinkUse links);
  void Close(FileHandle file);
  std::string ContentsOf(const std::string& name);
  // The names in `in`, sorted, a folder's with "/" after it.
  std::vector<std::string> Listing(FolderHandle in);
  FileInfo InfoAt(FolderHandle in, const std::string& name, LinkUse links);
  FileInfo InfoOf(FileHandle file);

  std::unique_ptr<ContractSubject> subject_;
  FolderHandle folder_ = FolderHandle::kNoFolder;
  std::vector<FolderHandle> opened_;
};

}  // namespace powconv
