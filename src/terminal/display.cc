/*
 * Runs a thread that copies the screen and draws it through curses, while its callers and the
 * SIGWINCH handler only leave requests. A request sets an atomic flag or counter, then writes a
 * byte to a pipe. Run drains the pipe, collects the requests, draws when a frame is due and sleeps
 * in poll until the next byte or due time. Key waiters stand at a mutex-guarded gate, which
 * PublishSize updates and Stop opens for good.
 */
#include "terminal/display.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "terminal/terminal_session.h"

namespace tallimar {
namespace {

// The display that SIGWINCH reaches.
std::atomic<TerminalDisplay*> g_watching{nullptr};

extern "C" void OnWindowChange(int) {
  if (TerminalDisplay* display = g_watching.load()) display->Resized();
}

}  // namespace

TerminalDisplay::TimePoint TerminalDisplay::FrameDue(TimePoint first_change, TimePoint last_frame,
                                                     bool wanted_now) {
  // With the last frame at 90 ms and a change at 100, the frame is due at 120; with the last at
  // 50, it is due at 108, or at 100 when wanted now.
  return std::max(last_frame + kFrameInterval, wanted_now ? first_change : first_change + kGather);
}

TerminalDisplay::TerminalDisplay(Screen& screen, ColourDepth depth, Options options)
    : screen_(screen), renderer_(depth), options_(std::move(options)) {
  screen_.SetVideoMode(TerminalRenderer::VideoModeFor(depth));
  int fds[2];
  // Non-blocking ends let DrainWakes stop at an empty pipe and keep Wake from hanging on a full
  // one, even inside the signal handler.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw TerminalError("cannot make a pipe");
  wake_read_ = fds[0];
  wake_write_ = fds[1];
  ApplySize();
  too_small_ = TerminalRenderer::TooSmall();
  screen_.SetChangeHook([this] {
    changed_.store(true);
    Wake();
  });
  if (options_.watch_resizes) {
    g_watching = this;
    struct sigaction action {};
    action.sa_handler = OnWindowChange;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previous_winch_);
    watching_ = true;
  }
  thread_ = std::thread([this] { Run(); });
}

TerminalDisplay::~TerminalDisplay() { Stop(); }

void TerminalDisplay::Wake() {
  const int fd = wake_write_.load();
  if (fd < 0) return;
  const char byte = 0;
  // A full pipe wakes the thread all the same.
  [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

void TerminalDisplay::DrainWakes() {
  char buffer[64];
  while (read(wake_read_, buffer, sizeof buffer) > 0) {
  }
}

void TerminalDisplay::Flush() {
  flush_.store(true);
  Wake();
}

void TerminalDisplay::Bell() {
  bells_.fetch_add(1);
  Wake();
}

void TerminalDisplay::Resized() {
  resizes_requested_.fetch_add(1);
  Wake();
}

void TerminalDisplay::ApplySize() {
  if (!options_.size) return;
  const std::optional<std::pair<int, int>> size = options_.size();
  if (!size || size->first <= 0 || size->second <= 0) return;
  if (size->first != LINES || size->second != COLS) resize_term(size->first, size->second);
}

void TerminalDisplay::DrawFrame() {
  screen_.TakeFrame(frame_);
  renderer_.Draw(frame_);
  frames_drawn_.fetch_add(1);
}

void TerminalDisplay::Run() {
  std::optional<TimePoint> first_change;  // when the first change not yet drawn was seen
  TimePoint last_frame{};                 // long ago
  bool wanted_now = false;
  int bells = 0;
  unsigned resizes_applied = 0;
  for (;;) {
    // Draining comes before the flags are read: a request made after this point leaves its byte in
    // the pipe, so poll returns at once instead of sleeping past it.
    DrainWakes();
    // Read ahead of the other requests, so whatever was posted before Stop still gets its last
    // frame and bells.
    const bool stopping = stop_.load();
    // The bells before the changes: a change made before a bell is then seen with it.
    bells += bells_.exchange(0);
    if (changed_.exchange(false) && !first_change) first_change = Clock::now();
    if (flush_.exchange(false)) wanted_now = true;
    bool draw_now = stopping;
    // One reading serves the whole pass; a resize arriving during the drawing makes the counter
    // differ again and is handled on the next.
    const unsigned resizes = resizes_requested_.load();
    if (resizes != resizes_applied) {
      ApplySize();
      renderer_.Invalidate();
      if (!first_change) first_change = Clock::now();
      draw_now = true;
    }

    std::optional<TimePoint> due;
    if (first_change) {
      due = draw_now ? Clock::now() : FrameDue(*first_change, last_frame, wanted_now || bells > 0);
      if (Clock::now() >= *due) {
        last_frame = Clock::now();
        DrawFrame();
        first_change.reset();
        due.reset();
      }
    }
    // Published after the redraw, so the gate stays shut until the resized screen has been drawn.
    if (resizes != resizes_applied) {
      resizes_applied = resizes;
      PublishSize(resizes);
    }
    // Bells stay counted while a frame is pending.
    if (!first_change) {
      wanted_now = false;
      Ring(bells);
      bells = 0;
    }
    if (stopping) return;
    SleepUntil(due);
  }
}

void TerminalDisplay::PublishSize(unsigned resizes) {
  {
    std::lock_guard<std::mutex> lock(gate_mutex_);
    too_small_ = TerminalRenderer::TooSmall();
    resizes_applied_ = resizes;
  }
  gate_changed_.notify_all();
}

void TerminalDisplay::Ring(int bells) {
  for (; bells > 0; --bells) {
    if (options_.ring) {
      options_.ring();
    } else {
      beep();
    }
  }
}

void TerminalDisplay::SleepUntil(std::optional<TimePoint> due) {
  int timeout_ms = -1;  // nothing to draw: sleep until woken
  if (due) {
    // Rounded up, since cutting 0.4 ms to 0 would make the loop spin until the frame is due.
    timeout_ms = static_cast<int>(std::max<int64_t>(
        0, std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count()));
  }
  pollfd wake{wake_read_, POLLIN, 0};
  poll(&wake, 1, timeout_ms);
}

void TerminalDisplay::Stop() {
  if (!thread_.joinable()) return;
  if (watching_) {
    g_watching = nullptr;
    sigaction(SIGWINCH, &previous_winch_, nullptr);
    watching_ = false;
  }
  screen_.SetChangeHook(nullptr);
  stop_.store(true);
  Wake();
  thread_.join();
  {
    std::lock_guard<std::mutex> lock(gate_mutex_);
    stopped_ = true;
  }
  gate_changed_.notify_all();
  // Swapping in -1 first makes later Wake calls return without writing.
  close(wake_write_.exchange(-1));
  close(wake_read_);
}

bool TerminalDisplay::WaitUntilOpen(std::optional<TimePoint> deadline) {
  std::unique_lock<std::mutex> lock(gate_mutex_);
  auto open = [this] {
    // A new request shuts the gate at once, before the thread has measured the new size.
    return stopped_ || (!too_small_ && resizes_requested_.load() == resizes_applied_);
  };
  if (!deadline) {
    gate_changed_.wait(lock, open);
    return true;
  }
  return gate_changed_.wait_until(lock, *deadline, open);
}

}  // namespace tallimar
