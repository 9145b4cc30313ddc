// The state that start-up fills and every command receives: the platform (and its console), the
// colour scheme, the log directory and the saved background.
#pragma once

#include <string>
#include <type_traits>

#include "console/console.h"
#include "console/text_screen.h"
#include "screen/scheme.h"

namespace tallimar {

// The settings files in the data directory: the Z settings, and the log directory XZDRV.
inline constexpr const char* kSetupFile = "SETUP.SIM";
inline constexpr const char* kDrvFile = "MDRV.SIM";

class Platform;

struct Session {
  // `p` is the platform, which is also the console. The constructor is a template so that this
  // header needs the console's definition only: the screen kit sees the console and nothing of
  // the record store; the commands include the platform for the rest.
  template <class P>
  explicit Session(P& p) : platform(p), console(p), colours(ColourScheme::Monochrome()) {
    static_assert(std::is_base_of_v<Console, P>);
  }

  Platform& platform;
  Console& console;
  ColourScheme colours;
  std::string DRV;        // the log directory, ending in "\" or ":"
  Screen::Image MSCRN{};  // the empty light-shade background
  int TMTX = 0;           // the last answer to the program question in this run
  // What the last command has to tell ("800 keys", "NO TRANSFERS STORED"): the next main menu
  // shows it once, on row kNoticeRow, below the menu's frame.
  std::string notice;
  static constexpr int kNoticeRow = 21;

  // The second line of the program's title box.
  static constexpr const char* kCreditLine = " Transfer Log Keeper ";
  static constexpr const char* kTitleLine = "      Tallimar      ";

  Screen& screen() { return console.screen(); }
};

}  // namespace tallimar
