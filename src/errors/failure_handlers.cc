#include "errors/failure_handlers.h"

namespace tallimar {
namespace {

constexpr int kRetryColumn = 65;
constexpr std::string_view kRetryPrompt = "Retry? (Y/N)";

// The first of the operands, or an empty text when the platform passed none.
std::string FirstArg(const Failure& failure) {
  return failure.args.empty() ? std::string() : failure.args.front();
}

// Row 0 blank from column 0 to 79 in the standard colour, cursor at its start.
void BlankRowZero(Screen& screen) {
  screen.Blank(0, 0, 0, Screen::kCols - 1);
  screen.SetCursor(0, 0);
}

}  // namespace

std::string LocationText(const Failure& failure) {
  return "Proc " + failure.proc + " line " + std::to_string(failure.line) + ", ";
}

void SoundAlarm(Console& platform) {
  // The tones only sound; they read no keys, so whatever is typed meanwhile stays pending
  // for the wait that follows.
  for (int i = 0; i < 10; ++i) {
    platform.Tone(524, 1);
    platform.Tone(740, 1);
  }
}

int FailureScreens::Report(std::string_view message, bool retry_prompt) {
  // Positioned output never goes to the printer or a report file, so the message reaches the
  // screen whatever console output is switched on. The current colour is left as it is.
  Screen& screen = platform_.screen();
  BlankRowZero(screen);
  screen.Write(0, 0, message);
  if (retry_prompt) screen.Write(0, kRetryColumn, kRetryPrompt);
  SoundAlarm(platform_);
  return platform_.keyboard().Wait();
}

bool FailureScreens::RetryOrQuit(int key) {
  while (key != 'Y' && key != 'y' && key != 'N' && key != 'n') key = platform_.keyboard().Wait();
  if (key == 'N' || key == 'n') throw ProgramQuit(1, /*clear_screen=*/false);
  BlankRowZero(platform_.screen());
  return true;
}

void FailureScreens::EXPR_ERROR(const Failure& failure) {
  Report(LocationText(failure) + failure.info, false);
  throw ProgramQuit(1, /*clear_screen=*/false);
}

void FailureScreens::UNDEF_ERROR(const Failure& failure) {
  Report(LocationText(failure) + failure.info + " " + FirstArg(failure), false);
  throw ProgramQuit(1, /*clear_screen=*/false);
}

void FailureScreens::MISC_ERROR(const Failure& failure) {
  Report(LocationText(failure) + failure.info, false);
  throw ProgramQuit(1, /*clear_screen=*/false);
}

bool FailureScreens::OPEN_ERROR(const Failure& failure) {
  // A table that DOS refused (another program holds it, or it is read-only) is dropped without
  // a word; the first operation that needs it reports its own failure.
  if (failure.net_error && failure.model == "USE") return false;
  const std::string message = LocationText(failure) + failure.info + " " + FirstArg(failure) +
                              " (" + std::to_string(failure.dos_error) + ")";
  return RetryOrQuit(Report(message, true));
}

bool FailureScreens::PRINT_ERROR(const Failure& failure) {
  const std::string message =
      "Proc " + failure.proc + " line " + std::to_string(failure.line) + ", printer not ready";
  // The printer's own words (a print command's first error line) stand on row 24 meanwhile, or
  // on row 23 when row 24 says what a retry will do with the print job; the rows are put back
  // when the output is sent again.
  Screen& screen = platform_.screen();
  const std::string detail = FirstArg(failure);
  const std::string note = failure.args.size() > 1 ? failure.args[1] : std::string();
  const int top = note.empty() ? 24 : 23;
  const Screen::Region rows = screen.SaveRegion(top, 0, 24, Screen::kCols - 1);
  auto show = [&screen](int row, const std::string& text) {
    if (text.empty()) return;
    screen.Blank(row, 0, row, Screen::kCols - 1);
    screen.Write(row, 0, text.substr(0, Screen::kCols));
  };
  show(top, detail);
  show(24, note);
  const bool retry = RetryOrQuit(Report(message, true));
  if (!detail.empty() || !note.empty()) screen.RestoreRegion(rows);
  return retry;
}

bool FailureScreens::DB_ERROR(const Failure& failure) {
  Report(LocationText(failure) + failure.info, false);
  return false;
}

void FailureScreens::Fatal(const Failure& failure) {
  switch (failure.cls) {
    case FailureClass::kExpr:
      EXPR_ERROR(failure);
    case FailureClass::kUndef:
      UNDEF_ERROR(failure);
    case FailureClass::kDb:
      DB_ERROR(failure);
      return;  // the platform ends the program
    default:
      MISC_ERROR(failure);
  }
}

void ShowPlatformFailure(Console& platform, std::string_view text) {
  Screen& screen = platform.screen();
  BlankRowZero(screen);
  screen.Write(0, 0, text);
  platform.keyboard().Wait();
}

}  // namespace tallimar
