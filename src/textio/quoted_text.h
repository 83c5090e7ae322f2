// Text from outside (file names, field texts) made safe to show on a terminal: the one quoting
// rule of every message, in the form GNU coreutils uses for names with control bytes.
#pragma once

#include <string>
#include <string_view>

namespace powconv {

// True when `text` holds a byte a terminal could act on or misread: a control byte (00h..1Fh),
// DEL, a C1 control (U+0080..U+009F, also when validly encoded), or bytes that are not valid
// UTF-8; or, as GNU ls has it, one a shell would act on: a blank, one of !"$&'()*;<=>?[\]^`|,
// '#' or '~' at the start, '{' or '}' alone.
bool NeedsQuoting(std::string_view text);

// `text` as it is when NeedsQuoting is false (and `always` is not set); otherwise in single
// quotes, with each run of unsafe bytes as a $'...' part of C escapes (\t, \n, \r, ...; octal
// \033 for the others) and a single quote as '\'': "a\x1b[2J.pow" shows as 'a'$'\033''[2J.pow'.
std::string QuotedText(std::string_view text, bool always = false);

}  // namespace powconv
