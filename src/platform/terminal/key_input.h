// Keys from an open terminal session, decoded into the program's key codes.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "platform/keyboard.h"
#include "platform/terminal/key_decoder.h"

namespace tallimar {

class TerminalKeys : public KeySource {
 public:
  // `on_resize` runs whenever the terminal changes size while keys are read (re-render there).
  TerminalKeys(KeyDecoder decoder, std::function<void()> on_resize);

  // Input the program has no key for is skipped and the wait goes on. An Esc directly followed
  // by F1-F12 (Alt sent as an Esc prefix) is one Alt-Fn key; an Esc followed by anything else
  // is Esc, and the next key stays pending.
  std::optional<int> NextKey(int timeout_ms) override;

 private:
  // One read from ncurses within `timeout_ms` (0 no wait, < 0 no limit); nullopt when nothing
  // came. A resize is handled here and reads as nothing.
  std::optional<int> ReadCode(int timeout_ms);

  KeyDecoder decoder_;
  std::function<void()> on_resize_;
  std::deque<int> pending_;
};

}  // namespace tallimar
