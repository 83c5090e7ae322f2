// Windows names owners by SIDs and guards files by security descriptors, where the file system's
// interface holds a number for an owner and one for a group. Each distinct SID and each distinct
// descriptor gets a number for the life of the process, the same on every thread, so that
// owners compare as numbers and a file's descriptor can be put on another file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace powconv {

// The well-known owners every walk trusts.
inline constexpr std::uint32_t kSystemOwner = 18;            // S-1-5-18, the system itself
inline constexpr std::uint32_t kAdministratorsOwner = 544;  // S-1-5-32-544

// The number of the SID at `sid` (a valid SID); SYSTEM and Administrators have theirs above.
std::uint32_t NumberOfSid(const void* sid);

// The number of the self-relative security descriptor `descriptor` of `size` bytes.
std::uint32_t NumberOfDescriptor(const void* descriptor, std::size_t size);

// The descriptor a number stands for, self-relative; nullopt for a number never given.
std::optional<std::string> DescriptorOfNumber(std::uint32_t number);

}  // namespace powconv
