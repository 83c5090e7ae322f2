/*
 * Compares file identities, recognises temporary file names, splits host paths at the last slash
 * and matches names against wildcards. These are pure functions on their arguments and touch no
 * file.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cctype>

namespace powconv {

bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool SameUnchangedFile(const FileInfo& a, const FileInfo& b) {
  return SameFile(a, b) && a.size == b.size && a.modified_ns == b.modified_ns;
}

bool CallerIdentity::IsMemberOf(std::uint32_t group) const {
  return std::ranges::find(groups, group) != groups.end();
}

bool IsTempFileName(std::string_view name) {
  return name.size() == kTempFileNameLength && name.starts_with(kTempFilePrefix) &&
         std::all_of(name.begin() + kTempFilePrefix.size(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A slash at position 0 is the root itself and must stay: "/X" gives "/", where cutting before the
// slash would give an empty path.
std::string FolderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view LeafOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

namespace {

bool SameLetter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// Glob matching with backtracking to the last "*": linear for the usual one-star patterns.
bool Glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Notes the star and first lets it stand for nothing. The star test comes before the letter
      // test, as a "*" in the name would otherwise use it up as a plain character.
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one character more and tries again: "*.pow" on "a.b.POW" fails at
      // "b", then succeeds from the second point.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (Glob(pattern, name)) return true;
  // "*.*" needs a point, so "README" fails above; without the ".*" the pattern is "*", which
  // matches.
  const bool any_extension = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
  return any_extension && name.find('.') == std::string_view::npos &&
         Glob(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace powconv
