// The six failure handlers: what the user sees when a platform operation fails.
//
// Every handler reports on screen row 0 in the standard colour of the current colour string,
// sounds the alarm and waits for a key. OPEN_ERROR and PRINT_ERROR offer "Retry? (Y/N)": Y
// blanks row 0 and lets the platform try again, N ends the program. The others end the program
// after any key. Ending the program throws ProgramQuit(1, clear_screen = false), so the message
// stays readable on row 0. The handlers keep no state between calls.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "base/failure.h"

namespace tallimar {

class FailureScreens : public FailureHandlers {
 public:
  explicit FailureScreens(Console& platform) : platform_(platform) {}

  // The entry of the error module: nothing to set up, since the platform calls the handlers
  // through the FailureHandlers interface.
  void ERRORSYS() {}

  // Message: location text + INFO. Ends the program after any key.
  [[noreturn]] void EXPR_ERROR(const Failure& failure);
  // Message: location text + INFO + " " + the name. Ends the program after any key.
  [[noreturn]] void UNDEF_ERROR(const Failure& failure);
  // Message: location text + INFO. Ends the program after any key.
  [[noreturn]] void MISC_ERROR(const Failure& failure);
  // A file cannot be opened or created. When the network-failure flag is set and MODEL is
  // exactly "USE", returns false at once without a message or alarm (the table stays
  // unopened). Otherwise: location text + INFO + " " + the file + " (" + DOS error + ")" and
  // "Retry? (Y/N)"; Y or y blanks row 0 and returns true, N or n ends the program, every other
  // key is ignored.
  bool OPEN_ERROR(const Failure& failure);
  // The printer did not take the output: "Proc NAME line LINE, printer not ready" and
  // "Retry? (Y/N)", then as OPEN_ERROR. Never returns false. When the platform gives the
  // printer's reason (_1: a print command's first error line), it stands on row 24 from column
  // 0 meanwhile; when it also says what a retry will do with the print job (_2), that stands on
  // row 24 and the reason on row 23. The rows are put back before the retry.
  bool PRINT_ERROR(const Failure& failure);
  // The record store refused: location text + INFO. Returns false after any key; the platform
  // then ends the program.
  bool DB_ERROR(const Failure& failure);

  // FailureHandlers: route each class to its handler.
  bool Open(const Failure& failure) override { return OPEN_ERROR(failure); }
  bool Print(const Failure& failure) override { return PRINT_ERROR(failure); }
  void Fatal(const Failure& failure) override;

 private:
  // Blanks row 0, writes the message (and "Retry? (Y/N)" at column 65 when asked), sounds the
  // alarm and waits for a key, which it returns.
  int Report(std::string_view message, bool retry_prompt);
  // The Y/N loop after the report: true for Y or y; N or n ends the program.
  bool RetryOrQuit(int key);

  Console& platform_;
};

// "Proc " + NAME + " line " + LINE + ", ".
std::string LocationText(const Failure& failure);

// The alarm: ten times 524 Hz then 740 Hz, one clock tick each. Keys typed meanwhile stay for
// the next key read.
void SoundAlarm(Console& platform);

// A failure that reaches no handler, reported by the platform in its own words ("out of
// memory", "multiple errors"): row 0 blanked, the text at column 0, then a wait for any key.
// The caller ends the program afterwards (ProgramQuit with the screen kept).
void ShowPlatformFailure(Console& platform, std::string_view text);

}  // namespace tallimar
