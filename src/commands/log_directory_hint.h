// Where the log directory leads on Linux, told to a user who typed it as a DOS program knew it:
// the directory Update looks in and, for a drive letter that the drives setting does not map
// (so that "C:\TELIX" is "/TELIX"), how to map the letter.
#pragma once

#include <string>
#include <string_view>

#include "console/text_screen.h"
#include "disk/files.h"
#include "screen/session.h"

namespace tallimar {

// "map C: with TALLIMAR_DRIVES=C=/path" when `drv` starts with a drive letter that `files` does
// not map; "" otherwise.
std::string DriveMapHint(const FileSystem& files, std::string_view drv);

// `lead`, a blank and the absolute Linux directory that the log directory `drv` (DRV) names;
// then, when there is a map hint, two blanks and the hint in brackets:
// "Looked in /TELIX  (map C: with TALLIMAR_DRIVES=C=/path)". Screen text (code page 437) of at
// most `width` characters: a directory too long for the line gives up its start to "...", so
// that its last components and the hint stay whole.
std::string LogDirectoryHint(const FileSystem& files, std::string_view drv, std::string_view lead,
                             size_t width = Screen::kCols);

// The hint for the session's DRV on row 24, the message row: the row blanked in the standard
// colour of SELCOLOR, the hint centred on it. The colour string and the cursor
// are the caller's afterwards.
void ShowLogDirectoryHint(Session& s, std::string_view lead);

}  // namespace tallimar
