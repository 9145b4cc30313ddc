// Whether a print spooler's command failed because it has no printer to print on.
#pragma once

#include <string_view>

namespace tallimar {

// True when a print command that ended with `exit_status` and wrote `error_output` says that
// it has no destination: no printer set up as the default, or the queue it was to print on is
// not there. Only a failure counts (a status other than 0), and only a line of the error output
// that says so in the words the spoolers use (letter case aside):
//   "no default destination"   lp and lpr: "lp: Error - no default destination available."
//   "no such destination"      "lpr: No such destination"
//   "does not exist" with "printer", "destination" or "queue" on the same line
//                              lp and lpr: "lp: The printer or class does not exist."
// Any other failure (a jammed printer, a scheduler that does not answer, a file that is not
// there) is not one.
bool SaysNoDestination(int exit_status, std::string_view error_output);

}  // namespace tallimar
