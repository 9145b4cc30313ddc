// The terminal's display: a thread of its own that shows the Screen on the terminal the way a
// video adapter shows its text memory. Whatever the program draws is on the terminal within
// kFrameInterval, whatever the program does next (a long store operation, a tone, a timed wait),
// without the program asking for it; the program's own flow stays on its one thread.
//
// While it runs, the thread owns all of curses' output. It sleeps until the screen changes; it
// then lets the drawing go on for kGather, so that the steps of one dialog arrive in one frame,
// and draws at most one frame every kFrameInterval, handing curses only the cells that changed
// (terminal/renderer.h). A Flush (the keyboard asks for one before every key wait) drops the
// gathering time; a Bell rings once the frame that shows what was drawn before it is out. When
// the terminal changes size the thread resizes curses' screen and draws everything again; while
// the terminal is too small for the screen it shows a notice, and keys wait (KeyGate) until
// the screen is back.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "terminal/key_input.h"
#include "terminal/renderer.h"
#include "terminal/style.h"
#include "console/text_screen.h"

namespace tallimar {

class TerminalDisplay : public KeyGate {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  // At most one frame this often, and no change waits longer than this after the last frame.
  static constexpr std::chrono::milliseconds kFrameInterval{30};
  // How long a change waits for the drawing that follows it, when nothing asks for it sooner.
  static constexpr std::chrono::milliseconds kGather{8};

  // When the next frame is due for changes first seen at `first_change`, the last frame having
  // been drawn at `last_frame`; `wanted_now` (a flush, a bell) drops the gathering time.
  static TimePoint FrameDue(TimePoint first_change, TimePoint last_frame, bool wanted_now);

  struct Options {
    // The terminal's size as rows and columns, or nullopt where it cannot be asked (curses'
    // size stays). Not set: curses' size stays.
    std::function<std::optional<std::pair<int, int>>()> size;
    // Resize on SIGWINCH (one display at a time).
    bool watch_resizes = false;
    // Sounds the bell; not set: curses' beep.
    std::function<void()> ring;
  };

  // Sets the screen's video mode for `depth` and starts the thread. Needs an open session on
  // which nothing else uses curses until Stop.
  TerminalDisplay(Screen& screen, ColourDepth depth, Options options);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Draws what changed without the gathering time (before a key wait).
  void Flush();
  // Rings the bell once what was drawn before the call is on the terminal.
  void Bell();
  // The terminal changed size (async-signal-safe).
  void Resized();
  // Draws what has not been drawn yet, rings what has not been rung, and ends the thread; later
  // calls do nothing. After it the session may use curses again (to end itself).
  void Stop();

  // Open while the terminal is large enough for the screen (and after Stop).
  bool WaitUntilOpen(std::optional<TimePoint> deadline) override;

  // How many frames the thread has drawn.
  int frames_drawn() const { return frames_drawn_.load(); }

 private:
  void Run();
  void Wake();
  void DrainWakes();
  // Resizes curses' screen to the terminal's size, if it can be asked.
  void ApplySize();
  void DrawFrame();
  // Tells the threads waiting on the gate the terminal's size after `resizes` resize requests.
  void PublishSize(unsigned resizes);
  // Rings the bell `bells` times (options_.ring when set).
  void Ring(int bells);
  // Sleeps until `due` (without a due time, until woken) or until woken earlier.
  void SleepUntil(std::optional<TimePoint> due);

  Screen& screen_;
  TerminalRenderer renderer_;
  Options options_;
  int wake_read_ = -1;
  std::atomic<int> wake_write_{-1};  // -1 once stopped
  std::atomic<bool> changed_{true};  // the first frame draws whatever the screen holds
  std::atomic<bool> flush_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> bells_{0};
  std::atomic<unsigned> resizes_requested_{0};
  std::atomic<int> frames_drawn_{0};
  Screen::Frame frame_;  // the thread's copy of the screen

  std::mutex gate_mutex_;
  std::condition_variable gate_changed_;
  bool too_small_ = false;        // guarded by gate_mutex_
  unsigned resizes_applied_ = 0;  // guarded by gate_mutex_
  bool stopped_ = false;          // guarded by gate_mutex_

  bool watching_ = false;
  struct sigaction previous_winch_ {};
  std::thread thread_;
};

}  // namespace tallimar
