// The whole program run headless in the current directory: start-up and the main menu loop on a
// platform whose keyboard is a script of keys and of steps of the test, with a fake clock and
// recorded tones. The screen is kept at every wait for a key, so a test can follow the screens a
// user sees one by one. After the run the platform stays for the test to look into, until
// EndProgram ends it as the real program ends.
//
// The one way the tests run the whole program in their own process; support/program_lab.h runs
// it in a child process through this class.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/startup.h"
#include "base/cp437.h"
#include "support/headless/fake_clock.h"
#include "support/headless/scripted_keys.h"
#include "support/headless/tone_recorder.h"
#include "platform/platform.h"
#include "support/settings.h"

namespace tallimar::testing {

class ProgramRun : public KeySource {
 public:
  // What a wait for a key found on the screen.
  struct Shot {
    Screen::Image image{};
    std::string colour;  // the colour string in force
    int cursor_row = 0, cursor_col = 0;
    bool cursor_visible = true;
    int keys_left = 0;  // scripted keys still to come at this wait
  };

  // How a run ended.
  enum class End {
    kNormal,     // the program left its command loop (Exit, Esc)
    kScriptOut,  // the script was used up at a wait: the last shot is that wait's screen
    kQuit,       // a failure handler ended the program
  };

  // The status of the ProgramQuit that ends a run whose script ran out while it waited.
  static constexpr int kScriptEnded = 100;

  explicit ProgramRun(Date today = Date::FromYmd(1992, 3, 5)) : clock_(today), tones_(clock_) {
    platform_.emplace(*this, clock_, tones_);
    live_screen_ = &platform_->screen();
    platform_->keyboard().SetBeforeWait([this] {
      Shot shot;
      const Screen& s = *live_screen_;
      shot.image = s.Save();
      shot.colour = s.colour();
      shot.cursor_row = s.cursor_row();
      shot.cursor_col = s.cursor_col();
      shot.cursor_visible = s.cursor_visible();
      shot.keys_left = static_cast<int>(keys_left_);
      shots_.push_back(std::move(shot));
      for (const auto& hook : on_wait_) hook(static_cast<int>(shots_.size()) - 1);
    });
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Keys in the notation of support/headless/scripted_keys.h ({Typed} and {Polls:n} included),
  // after the keys and steps given so far.
  ProgramRun& Keys(std::string_view script) {
    for (const ScriptedKey& k : ParseKeyScript(script)) {
      steps_.emplace_back(k);
      ++keys_left_;
    }
    return *this;
  }
  // One key by its code, given to a wait.
  ProgramRun& Key(int code) {
    steps_.emplace_back(ScriptedKey{code, -1});
    ++keys_left_;
    return *this;
  }
  // A step of the test, run when the program next waits for a key (after that wait's shot); it
  // may give more keys and steps.
  ProgramRun& Then(std::function<void()> step) {
    steps_.emplace_back(std::move(step));
    return *this;
  }
  // Adds a hook called at every wait after its shot was taken, with the shot's number (the
  // hooks in the order added).
  void OnWait(std::function<void(int)> hook) { on_wait_.push_back(std::move(hook)); }

  // Runs start-up and the command loop over the keys and steps given, `script` added to them.
  // The platform stays as the program left it.
  End Run(std::string_view script = {}) {
    Keys(script);
    try {
      RunTallimar(*platform_);
      status_ = 0;
      clear_screen_ = true;
      return End::kNormal;
    } catch (const ProgramQuit& quit) {
      status_ = quit.status();
      clear_screen_ = quit.clear_screen();
      return script_out_ ? End::kScriptOut : End::kQuit;
    }
  }
  // Ends the program as the real one ends after its run: the platform goes, closing every
  // table. screen() then gives the last screen. Gives the exit status.
  int EndProgram() {
    if (platform_) {
      last_screen_ = *live_screen_;
      live_screen_ = nullptr;
      platform_.reset();
    }
    return status_;
  }
  // Run, then EndProgram: the exit status.
  int RunAndEnd(std::string_view script = {}) {
    Run(script);
    return EndProgram();
  }

  // The exit status of the run: 0 when the command loop returned, kScriptEnded when the script
  // ran out at a wait, else the status of the failure that ended it.
  int status() const { return status_; }
  // False when the real program would leave the last screen on the terminal.
  bool clear_screen() const { return clear_screen_; }

  // Until EndProgram: the platform.
  Platform& platform() { return *platform_; }
  FakeClock& clock() { return clock_; }
  ToneRecorder& tones() { return tones_; }
  // The screen as it stands; after EndProgram, the last screen.
  const Screen& screen() const { return live_screen_ != nullptr ? *live_screen_ : last_screen_; }
  std::string Row(int row) const { return screen().TextAt(row, 0); }
  // The keys and steps not yet taken.
  size_t steps_left() const { return steps_.size(); }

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

  // The keyboard of the run. A read without waiting sees a key only when the script marks it as
  // typed ahead; a wait first runs the steps before the next key. When the script is used up, a
  // wait without a time limit ends the run, a timed one passes its time on the fake clock.
  std::optional<int> NextKey(int timeout_ms) override {
    if (timeout_ms == 0) {
      if (steps_.empty() || !std::holds_alternative<ScriptedKey>(steps_.front())) {
        return std::nullopt;
      }
      ScriptedKey& k = std::get<ScriptedKey>(steps_.front());
      if (k.polls < 0) return std::nullopt;
      if (k.polls > 0) {
        --k.polls;
        return std::nullopt;
      }
      return TakeKey();
    }
    while (!steps_.empty() && std::holds_alternative<std::function<void()>>(steps_.front())) {
      std::function<void()> step = std::move(std::get<std::function<void()>>(steps_.front()));
      steps_.pop_front();
      step();
    }
    if (steps_.empty()) {
      if (timeout_ms < 0) {
        script_out_ = true;
        throw ProgramQuit(kScriptEnded);
      }
      clock_.Sleep(timeout_ms / 1000.0);
      return std::nullopt;
    }
    return TakeKey();
  }

 private:
  int TakeKey() {
    const int code = std::get<ScriptedKey>(steps_.front()).code;
    steps_.pop_front();
    --keys_left_;
    return code;
  }

  FakeClock clock_;
  ToneRecorder tones_;
  std::optional<Platform> platform_;  // goes before the clock, the tones and the keys it uses
  Screen* live_screen_ = nullptr;
  Screen last_screen_;
  std::deque<std::variant<ScriptedKey, std::function<void()>>> steps_;
  size_t keys_left_ = 0;
  std::vector<Shot> shots_;
  std::vector<std::function<void(int)>> on_wait_;
  bool script_out_ = false;
  int status_ = 0;
  bool clear_screen_ = true;
};

}  // namespace tallimar::testing
