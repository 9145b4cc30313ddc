// The state that start-up fills and every command receives: the platform, the colour scheme,
// the log directory and the saved background.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/text_screen.h"
#include "screen/scheme.h"

namespace tallimar {

// The settings files in the data directory: the Z settings, and the log directory XZDRV.
inline constexpr const char* kSetupFile = "SETUP.SIM";
inline constexpr const char* kDrvFile = "MDRV.SIM";

struct Session {
  explicit Session(Platform& p) : platform(p), colours(ColourScheme::Monochrome()) {}

  Platform& platform;
  ColourScheme colours;
  std::string DRV;        // the log directory, ending in "\" or ":"
  Screen::Image MSCRN{};  // the empty light-shade background
  int TMTX = 0;           // the last answer to the program question in this run

  // The second line of the program's title box.
  static constexpr const char* kCreditLine = " Transfer Log Keeper ";
  static constexpr const char* kTitleLine = "      Tallimar      ";

  Screen& screen() { return platform.screen(); }
};

}  // namespace tallimar
