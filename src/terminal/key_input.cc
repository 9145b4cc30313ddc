/*
 * Turns the bytes arriving on a descriptor into key codes, one per call. NextKey decodes what is
 * already buffered before it polls for more, so several keys that came in one read are returned by
 * successive calls. Undecoded bytes and the start time of an unfinished key are members, so both
 * survive a call that times out.
 */
#include "terminal/key_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "terminal/terminal_session.h"

namespace tallimar {

std::optional<int> TerminalKeys::NextKey(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  std::optional<TimePoint> deadline;
  if (timeout_ms >= 0) deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (gate_ != nullptr && !gate_->WaitUntilOpen(deadline)) return std::nullopt;
    while (!pending_.empty()) {
      const bool waited_enough =
          incomplete_since_ && Clock::now() - *incomplete_since_ >= kEscapeDelay;
      const DecodedKey key = decoder_.Decode(pending_, !waited_enough);
      if (key.length == 0) {
        // Set once per key: a later byte that still leaves it unfinished does not restart the
        // delay. With ESC seen at 0 ms and [ at 20 ms, the wait still ends at 25 ms.
        if (!incomplete_since_) incomplete_since_ = Clock::now();
        break;
      }
      pending_.erase(0, key.length);
      incomplete_since_.reset();
      if (key.code) return key.code;
    }
    std::optional<TimePoint> until = deadline;
    if (incomplete_since_) {
      const TimePoint decide_at = *incomplete_since_ + kEscapeDelay;
      until = deadline ? std::min(*deadline, decide_at) : decide_at;
    }
    if (ReadMore(until)) continue;
    const TimePoint now = Clock::now();
    // Tested before the deadline, so an unfinished key whose delay has run out gets another pass
    // instead of a timeout here.
    if (incomplete_since_ && now - *incomplete_since_ >= kEscapeDelay) continue;
    if (deadline && now >= *deadline) return std::nullopt;
  }
}

bool TerminalKeys::ReadMore(std::optional<TimePoint> until) {
  int wait_ms = -1;
  if (until) {
    const auto left = *until - std::chrono::steady_clock::now();
    // Rounded up, so a wait does not end a little before its time and spin.
    wait_ms = static_cast<int>(
        std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
  }
  pollfd watch{fd_, POLLIN, 0};
  const int ready = poll(&watch, 1, wait_ms);
  if (ready <= 0) return false;  // time is up, or a signal came
  char buffer[4096];
  const ssize_t got = read(fd_, buffer, sizeof buffer);
  if (got > 0) {
    pending_.append(buffer, static_cast<size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  throw TerminalError("the terminal is gone");
}

}  // namespace tallimar
