// The host's words for a Windows failure, as the POSIX host uses strerror's.
#pragma once

#include <string>

namespace powconv {

// Windows' own text for a GetLastError() value ("The system cannot find the file specified."),
// as WTF-8 without the trailing line break; "Windows error N" where Windows has none.
std::string ErrorText(unsigned long error);

}  // namespace powconv
