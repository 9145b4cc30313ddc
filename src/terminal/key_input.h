// Keys from a terminal: the bytes it sends, read from its file descriptor and decoded into the
// program's key codes (terminal/key_decoder.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "console/keyboard.h"
#include "terminal/key_decoder.h"

namespace tallimar {

// Whether keys may be read now. The display holds them back while the terminal is too small to
// show the screen: they wait, unread, until it is large enough again.
class KeyGate {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~KeyGate() = default;
  // Waits until keys may be read, at most until `deadline` (nullopt: without end). False when
  // the deadline came first.
  virtual bool WaitUntilOpen(std::optional<TimePoint> deadline) = 0;
};

class TerminalKeys : public KeySource {
 public:
  // How long the rest of a key's bytes may take after its first: a lone Esc is Esc after this.
  static constexpr std::chrono::milliseconds kEscapeDelay{25};

  // Reads from `fd` (a terminal in raw mode, or a pipe in tests); `gate` may be nullptr.
  TerminalKeys(int fd, KeyDecoder decoder, KeyGate* gate = nullptr)
      : fd_(fd), decoder_(std::move(decoder)), gate_(gate) {}

  void set_gate(KeyGate* gate) { gate_ = gate; }

  // Bytes that are no key are dropped and the wait goes on. Throws TerminalError when the
  // terminal is gone (end of input).
  std::optional<int> NextKey(int timeout_ms) override;

 private:
  using TimePoint = KeyGate::TimePoint;
  // Reads what the terminal has sent, waiting for it until `until` (nullopt: without end).
  // False when nothing came by then (or a signal cut the wait short).
  bool ReadMore(std::optional<TimePoint> until);

  int fd_;
  KeyDecoder decoder_;
  KeyGate* gate_;
  std::string pending_;                        // bytes read and not yet decoded
  std::optional<TimePoint> incomplete_since_;  // when the bytes of an unfinished key began
};

}  // namespace tallimar
