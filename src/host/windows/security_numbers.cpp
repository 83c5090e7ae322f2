/*
 * Interns SIDs and security descriptors by their bytes in one table under one mutex. SIDs go one
 * way, from bytes to number, while descriptors can also be looked up again by number. Entries are
 * not removed, which keeps the numbers stable.
 */
#include "host/windows/security_numbers.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

namespace powconv {

namespace {

// Numbers of other SIDs start above every well-known one.
constexpr std::uint32_t kFirstInterned = 65536;

struct Numbers {
  std::mutex mutex;
  std::map<std::string, std::uint32_t> sids;
  std::map<std::string, std::uint32_t> descriptors;
  // Points at the keys of `descriptors`; map nodes do not move on insertion, so the pointers hold
  // while no entry is erased.
  std::vector<const std::string*> descriptor_of;  // by number less one
};

Numbers& Table() {
  static Numbers* numbers = new Numbers;  // never destroyed: any thread may ask at exit
  return *numbers;
}

std::string SidBytes(const void* sid) {
  // A SID holds zero bytes, so the length is passed along and the key does not stop at the first.
  const auto length = ::GetLengthSid(const_cast<PSID>(sid));
  return {static_cast<const char*>(sid), length};
}

std::optional<std::uint32_t> WellKnownNumber(const void* sid) {
  if (::IsWellKnownSid(const_cast<PSID>(sid), WinLocalSystemSid)) return kSystemOwner;
  if (::IsWellKnownSid(const_cast<PSID>(sid), WinBuiltinAdministratorsSid)) {
    return kAdministratorsOwner;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t NumberOfSid(const void* sid) {
  if (const auto known = WellKnownNumber(sid)) return *known;
  Numbers& table = Table();
  const std::lock_guard lock(table.mutex);
  // The size is taken before the insertion: the first SID gets 65536, the second 65537. For a SID
  // already there the new number is dropped.
  const auto [entry, added] = table.sids.try_emplace(
      SidBytes(sid), kFirstInterned + static_cast<std::uint32_t>(table.sids.size()));
  return entry->second;
}

std::uint32_t NumberOfDescriptor(const void* descriptor, std::size_t size) {
  Numbers& table = Table();
  const std::lock_guard lock(table.mutex);
  const auto [entry, added] = table.descriptors.try_emplace(
      std::string(static_cast<const char*>(descriptor), size),
      static_cast<std::uint32_t>(table.descriptor_of.size() + 1));
  if (added) table.descriptor_of.push_back(&entry->first);
  return entry->second;
}

std::optional<std::string> DescriptorOfNumber(std::uint32_t number) {
  Numbers& table = Table();
  const std::lock_guard lock(table.mutex);
  // Numbers start at 1, so 0 is free to mean none, and number 1 is found at index 0.
  if (number == 0 || number > table.descriptor_of.size()) return std::nullopt;
  return *table.descriptor_of[number - 1];
}

}  // namespace powconv
