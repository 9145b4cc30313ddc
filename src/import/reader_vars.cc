/*
 * Joins a transfer's variables, uncut, into its echo text.
 */
#include "import/reader_vars.h"

namespace tallimar {

std::string EchoLine(const ReaderVars& vars) {
  std::string line;
  // The 12 covers four blanks and eight date characters; a longer date merely reallocates.
  line.reserve(vars.MBBS.size() + vars.MTIME.size() + vars.UPD.size() + vars.MFLE.size() + 12);
  line.append(vars.MBBS).append(" ").append(vars.TDATE.Display()).append(" ");
  line.append(vars.MTIME).append(" ").append(vars.UPD).append(" ").append(vars.MFLE);
  return line;
}

}  // namespace tallimar
