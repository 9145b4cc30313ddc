// Text substitution: "&NAME." in a text replaced by the text that the variable NAME holds.
#pragma once

#include <string>
#include <string_view>

#include "vars/memvars.h"

namespace tallimar {

// Returns `text` with every substitution made. "&" followed by a letter or "_" starts a name,
// which runs over letters, digits and "_". When a variable of that name (any letter case)
// holds a text, the "&", the name and one "." right after it are replaced by the value, so
// "&DRV.TM.USE" is DRV's value followed by "TM.USE". Any other "&" (a name that does not exist
// or whose value is not a text, an "&" not followed by a letter or "_") stays as it is. The
// substituted value is not scanned again.
std::string Substitute(std::string_view text, const Memvars& vars);

}  // namespace tallimar
