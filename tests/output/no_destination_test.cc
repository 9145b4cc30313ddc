#include "output/no_destination.h"

#include <gtest/gtest.h>

namespace tallimar {
namespace {

// The error output of print commands as the spoolers word it: only a failed command that says
// it has no printer to print on counts.
TEST(SaysNoDestination, OnlyAFailureThatSaysThereIsNoPrinterToPrintOn) {
  struct Case {
    int status;
    const char* output;
    bool no_destination;
  };
  const Case cases[] = {
      {1, "lp: Error - no default destination available.\n", true},
      {1, "lpr: Error - no default destination available.\n", true},
      {1, "lp: Error - No default destination.", true},
      {1, "lpr: No such destination\n", true},
      {1, "lp: The printer or class does not exist.\n", true},
      {1, "lpr: Error - The printer or class does not exist.\n", true},
      {1, "lpr: Error - print queue 'office' does not exist\n", true},
      {1, "lp: warning - ignoring\nlp: Error - no default destination available.\n", true},
      {2, "LP: ERROR - NO DEFAULT DESTINATION AVAILABLE.", true},
      // Said, but the command succeeded: the job is printed.
      {0, "lp: Error - no default destination available.\n", false},
      // Other failures are a printer that is not ready.
      {1, "", false},
      {1, "lp: printer jammed\n", false},
      {1, "lp: Error - Scheduler is not running.\n", false},
      {1, "lp: Error - unable to access \"x\" - No such file or directory\n", false},
      {1, "lpr: file does not exist\n", false},
      {1, "the printer\nis gone; the file does not exist\n", false},  // not on one line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaysNoDestination(c.status, c.output), c.no_destination)
        << c.status << " " << c.output;
  }
}

}  // namespace
}  // namespace tallimar
