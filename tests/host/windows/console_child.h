// For tests that need a console: Wine run without a terminal (as by ctest) gives a process none,
// so such a test runs itself again in a child to which Windows gives a console of its own
// without a window (CREATE_NO_WINDOW).
#pragma once

#include <string>

namespace powconv {

// True in the child that PassesInAChildWithAConsole started.
bool IsConsoleChild();

// Runs the running test again, alone, in a child with a console of its own, its standard
// streams into a file; true when it passed there. `report` gets what the child wrote.
bool PassesInAChildWithAConsole(std::string& report);

}  // namespace powconv
