// The fake keeps the file system contract, as the host does.
#include "fakes/fake_file_system.h"

#include "files/file_system_contract.h"

namespace powconv {
namespace {

constexpr const char* kFolder = "/contract";

class FakeSubject final : public ContractSubject {
 public:
  // The contract's SetUp opens Folder() and asserts success, so the folder has to exist before the
  // subject is handed over.
  FakeSubject() { files_.AddFolder(kFolder); }

  FileSystem& Files() override { return files_; }
  std::string Folder() const override { return kFolder; }
  // An empty answer means nothing is lacking, so no SKIP_WITHOUT skips and the optional steps of
  // the contract run too.
  std::string Lacks(ContractNeed) const override { return {}; }

  void MakeFile(const std::string& name, const std::string& contents) override {
    files_.AddFile(Path(name), contents);
  }
  void MakeFolder(const std::string& name) override { files_.AddFolder(Path(name)); }
  void MakeSymlink(const std::string& name, const std::string& target) override {
    files_.AddSymlink(Path(name), target);
  }
  void MakeHardLink(const std::string& existing, const std::string& name) override {
    files_.AddHardLink(Path(existing), Path(name));
  }
  void MakeFifo(const std::string& name) override { files_.AddFifo(Path(name)); }
  void SetOwnerOfEntry(const std::string& name, std::uint32_t owner, std::uint32_t group) override {
    files_.SetOwnerOfEntry(Path(name), owner, group);
  }
  void SetModeOfEntry(const std::string& name, std::uint32_t mode) override {
    files_.SetModeOfEntry(Path(name), mode);
  }
  void SetImmutable(const std::string& name, bool immutable) override {
    files_.SetAttributes(Path(name), immutable, false);
  }
  // Swaps the caller only for the time of `body`. The new identity belongs to the one group given,
  // so user 2000 in group 2000 is refused group 3000.
  void RunAs(std::uint32_t user, std::uint32_t group, const std::function<void()>& body) override {
    const CallerIdentity before = files_.Caller();
    files_.SetCaller({user, {group}});
    body();
    files_.SetCaller(before);
  }
  void LetClockTick() override {}  // every call stamps a later time
  // Turns a requested 0666 into 0644 where the contract checks modes.
  std::uint32_t Umask() const override { return 022; }
  std::string FullDevice() override {
    files_.AddDevice("/dev/full", FakeDevice::kFull);
    return "/dev/full";
  }

 private:
  // A name may hold a slash: "sub/inner" becomes "/contract/sub/inner".
  static std::string Path(const std::string& name) { return std::string(kFolder) + "/" + name; }

  FakeFileSystem files_;
};

std::unique_ptr<ContractSubject> MakeFakeSubject() { return std::make_unique<FakeSubject>(); }

// The parameter is the factory, not a subject: SetUp calls it, so each test starts with a fresh
// fake.
INSTANTIATE_TEST_SUITE_P(Fake, FileSystemContract, ::testing::Values(&MakeFakeSubject));

}  // namespace
}  // namespace powconv
