// The interactive conversion dialogue that `powconv` without arguments starts.
#pragma once

namespace powconv {

// Runs the dialogue to its end and returns the exit status. The screen dialogue itself is not
// built yet: for now this says so on standard error and returns 1.
int RunDialogue();

}  // namespace powconv
