#include "platform/terminal/key_input.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <chrono>

#include "platform/keys.h"

namespace tallimar {

TerminalKeys::TerminalKeys(KeyDecoder decoder, std::function<void()> on_resize)
    : decoder_(std::move(decoder)), on_resize_(std::move(on_resize)) {}

std::optional<int> TerminalKeys::ReadCode(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = timeout_ms;
    if (timeout_ms > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    wtimeout(stdscr, wait);
    wint_t ch = 0;
    const int got = wget_wch(stdscr, &ch);
    if (got == ERR) {
      // A timeout, or a read cut short by a signal: go on while time is left.
      if (timeout_ms < 0 || (timeout_ms > 0 && Clock::now() < deadline)) continue;
      return std::nullopt;
    }
    const TerminalInput input{got == KEY_CODE_YES, static_cast<int>(ch)};
    if (input.is_key && input.value == KEY_RESIZE) {
      if (on_resize_) on_resize_();
      if (timeout_ms == 0) return std::nullopt;
      continue;
    }
    if (auto code = decoder_.Decode(input)) return code;
    // Input without a key is skipped; the read goes on.
  }
}

std::optional<int> TerminalKeys::NextKey(int timeout_ms) {
  if (!pending_.empty()) {
    const int code = pending_.front();
    pending_.pop_front();
    return code;
  }
  const std::optional<int> code = ReadCode(timeout_ms);
  if (code != key::kEsc) return code;
  // ncurses has already waited the escape delay; an Esc prefix arrives with its key.
  if (const std::optional<int> next = ReadCode(0)) {
    if (auto alt = AltOfFunctionKey(*next)) return alt;
    pending_.push_back(*next);
  }
  return code;
}

}  // namespace tallimar
