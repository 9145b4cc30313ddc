// The byte layout of a settings file (SETUP.SIM, MDRV.SIM): saved memory variables as text.
//
// One line per variable, lines ending in LF (a CR before the LF is accepted on reading):
//
//   TALLIMAR SETTINGS 1          the first line: the layout and its version
//   ZCLR C "Y"                   name, type letter, value, one blank between them
//   ZTM L .T.
//   COUNT N 12.5
//   WHEN D 19920305
//   NONE D BLANK
//   END 5                        the last line: the number of variables above
//
// Names are a letter or "_" followed by letters, digits and "_", in upper case, each name at
// most once. Values by type:
//   C  a double-quoted text of at most kMaxSettingsText bytes; printable ASCII stands for itself
//      except '"' and '\', which are written \" and \\; every other byte is \xHH with two
//      hexadecimal digits.
//   N  the shortest decimal form that reads back as the same double ("12.5", "-3", "1e+100").
//   L  .T. or .F.
//   D  eight digits YYYYMMDD of a valid date, or BLANK for the blank date.
// The END line makes a file cut short at a line boundary detectable: every truncation of a
// valid file, and every file over kMaxSettingsFileBytes, is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vars/memvars.h"

namespace tallimar {

class FileSystem;

inline constexpr std::string_view kSettingsHeader = "TALLIMAR SETTINGS 1";
inline constexpr size_t kMaxSettingsFileBytes = 1 << 20;
// The longest text a settings file holds: the longest path Linux opens (PATH_MAX less its
// terminating NUL), since the longest text saved is the log directory.
inline constexpr size_t kMaxSettingsText = 4095;

using SavedVariable = std::pair<std::string, Value>;

// The file's bytes for these variables, in the order given. Names must pass IsValidName and be
// upper case, and texts hold at most kMaxSettingsText bytes.
std::string FormatSettingsFile(const std::vector<SavedVariable>& vars);

struct ParsedSettings {
  bool ok = false;
  std::vector<SavedVariable> vars;  // in file order; empty unless ok
  std::string error;                // why the file was refused: "line 3: bad logical value"
};

// Reads a whole settings file. Either every variable is valid and returned, or none is.
ParsedSettings ParseSettingsFile(std::string_view bytes);

// Writes every variable of `vars` whose name matches `pattern` to `file`, replacing it atomically
// (a new file in the same directory, synced, then renamed over the old one), so a crash leaves
// either the old file or the new one. `pattern` is a prefix followed by "*" ("Z*": every name
// that begins with Z) or one exact name, compared without regard to case. A failure to write
// goes to the open-failure handler as "SAVE" and is tried again while the handler says so.
// Returns false when the handler declined; the old file is then unchanged.
bool SaveSettings(Memvars& vars, const std::string& file, std::string_view pattern,
                  SourceLocation where = SourceLocation::current());

// Reads `file` and assigns every variable it holds in `vars`, creating it or replacing its value
// and type; other variables stay as they are. A file that cannot be opened or read goes to the
// open-failure handler as "RESTORE" (retried while the handler says so). A damaged file (not
// in the settings layout, cut short, a bad value) is refused as a whole with DOS error 13,
// invalid data, through the same handler, and no variable is changed. Returns false when the
// handler declined.
bool RestoreSettings(Memvars& vars, const std::string& file,
                     SourceLocation where = SourceLocation::current());

// The same for a settings file named as the program names it ("SETUP.SIM"), looked up in
// `files` without regard to case at every attempt: a file found as "setup.sim" is read and
// replaced under that name, never beside it. Failures are reported under `name`.
bool SaveSettings(Memvars& vars, const FileSystem& files, std::string_view name,
                  std::string_view pattern, SourceLocation where = SourceLocation::current());
bool RestoreSettings(Memvars& vars, const FileSystem& files, std::string_view name,
                     SourceLocation where = SourceLocation::current());

}  // namespace tallimar
