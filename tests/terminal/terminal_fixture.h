// A terminal session without a terminal: ncurses writes to /dev/null and the keys come from a
// pipe the test writes key sequences into, so the terminal backend runs with a real terminfo
// entry.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "terminal/terminal_session.h"

namespace tallimar::testing {

class PipeTerminal {
 public:
  // `term` names a terminfo entry: "xterm-256color", "xterm" (eight colours), "xterm-mono".
  explicit PipeTerminal(const char* term) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    in_ = fdopen(fds[0], "r");
    write_fd_ = fds[1];
    out_ = std::fopen("/dev/null", "w");
    session_ = std::make_unique<TerminalSession>(
        TerminalOptions{.term = term, .out = out_, .in = in_, .handle_signals = false});
  }
  ~PipeTerminal() {
    session_.reset();
    std::fclose(in_);
    std::fclose(out_);
    if (write_fd_ >= 0) close(write_fd_);
  }
  PipeTerminal(const PipeTerminal&) = delete;
  PipeTerminal& operator=(const PipeTerminal&) = delete;

  TerminalSession& session() { return *session_; }
  // Bytes as the terminal would send them when keys are pressed.
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(write_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The terminal goes away: its input ends.
  void Hangup() {
    close(write_fd_);
    write_fd_ = -1;
  }

 private:
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int write_fd_ = -1;
  std::unique_ptr<TerminalSession> session_;
};

}  // namespace tallimar::testing
