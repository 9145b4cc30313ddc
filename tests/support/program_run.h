// The whole program run headless over a key script, with the screen kept at every wait for a key,
// so a test can follow the screens a user sees one by one.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "platform/cp437.h"
#include "platform/headless/headless_platform.h"
#include "support/settings.h"

namespace tallimar::testing {

class ProgramRun {
 public:
  // What a wait for a key found on the screen.
  struct Shot {
    Screen::Image image{};
    std::string colour;  // the colour string in force
    int cursor_row = 0, cursor_col = 0;
    int keys_left = 0;  // scripted keys still to come at this wait
  };

  enum class End {
    kNormal,     // the program left its command loop (Exit, Esc)
    kScriptOut,  // the script was used up at a wait: the last shot is that wait's screen
    kQuit,       // a failure handler ended the program
  };

  explicit ProgramRun(Date today = Date::FromYmd(1992, 3, 5)) : hp_(today) {
    hp_.keyboard().SetBeforeWait([this] {
      Shot shot;
      Screen& s = hp_.screen();
      shot.image = s.Save();
      shot.colour = s.colour();
      shot.cursor_row = s.cursor_row();
      shot.cursor_col = s.cursor_col();
      shot.keys_left = static_cast<int>(hp_.keys().remaining());
      shots_.push_back(std::move(shot));
      if (on_wait_) on_wait_(static_cast<int>(shots_.size()) - 1);
    });
  }

  // Called at every wait after its shot was taken, with the shot's number.
  void OnWait(std::function<void(int)> hook) { on_wait_ = std::move(hook); }

  // Runs start-up and the command loop over `script` (headless key notation).
  End Run(std::string_view script) {
    hp_.Type(script);
    try {
      RunTallimar(hp_.platform());
      return End::kNormal;
    } catch (const ProgramQuit&) {
      return hp_.keys().exhausted_waits() > 0 ? End::kScriptOut : End::kQuit;
    }
  }

  Platform& platform() { return hp_.platform(); }
  HeadlessPlatform& headless() { return hp_; }
  const std::vector<Shot>& shots() const { return shots_; }
  int waits() const { return static_cast<int>(shots_.size()); }

  // The screen as it stood at wait `i`, in a scratch screen for reading.
  Screen Shown(int i) const {
    Screen s;
    s.Restore(shots_.at(i).image);
    return s;
  }
  // The first wait at or after `from` whose screen shows `text` (UTF-8) at (row, col); -1 when
  // none does.
  int FirstShowing(int row, int col, std::string_view text, int from = 0) const {
    const std::string bytes = Utf8ToCp437(text);
    for (int i = from; i < waits(); ++i) {
      if (Shown(i).TextAt(row, col, static_cast<int>(bytes.size())) == Cp437ToUtf8(bytes)) {
        return i;
      }
    }
    return -1;
  }
  bool AnyShowing(int row, int col, std::string_view text) const {
    return FirstShowing(row, col, text) >= 0;
  }

 private:
  HeadlessPlatform hp_;
  std::vector<Shot> shots_;
  std::function<void(int)> on_wait_;
};

}  // namespace tallimar::testing
