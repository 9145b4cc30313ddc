// Failure handlers for tests: they keep every failure that reaches them, answer open and printer
// failures as the test says, and fail the test when a failure reaches a handler it does not
// expect.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"

namespace tallimar::testing {

class RecordingHandlers : public FailureHandlers {
 public:
  // The three handlers a failure can reach.
  enum class Handler { kOpen, kPrint, kFatal };
  static Handler HandlerOf(FailureClass cls) {
    if (cls == FailureClass::kOpen) return Handler::kOpen;
    if (cls == FailureClass::kPrint) return Handler::kPrint;
    return Handler::kFatal;
  }

  // A failure that reaches a handler not named in `expected` fails the test.
  explicit RecordingHandlers(std::set<Handler> expected = {Handler::kOpen, Handler::kPrint,
                                                           Handler::kFatal})
      : expected_(std::move(expected)) {}

  // Answered by `on_open` when it is set, else by the next of `open_answers` (false once they
  // are used up), with `before_retry` run once the answer is taken.
  bool Open(const Failure& failure) override {
    Keep(failure);
    if (on_open) return on_open(failure);
    if (open_answers.empty()) return false;
    const bool answer = open_answers.front();
    open_answers.pop_front();
    if (before_retry) before_retry();
    return answer;
  }
  // Answered by `on_print`; false when it is not set.
  bool Print(const Failure& failure) override {
    Keep(failure);
    return on_print ? on_print(failure) : false;
  }
  // Ends the program, as the program's own handlers do.
  void Fatal(const Failure& failure) override {
    Keep(failure);
    throw ProgramQuit(1);
  }

  // The failures that reached `handler`, in order, and how many they are.
  std::vector<Failure> Reached(Handler handler) const {
    std::vector<Failure> out;
    for (const Failure& f : seen) {
      if (HandlerOf(f.cls) == handler) out.push_back(f);
    }
    return out;
  }
  int Count(Handler handler) const { return static_cast<int>(Reached(handler).size()); }

  std::vector<Failure> seen;  // every failure, in order
  std::function<bool(const Failure&)> on_open;
  std::deque<bool> open_answers;
  std::function<void()> before_retry;
  std::function<bool(const Failure&)> on_print;

 private:
  void Keep(const Failure& failure) {
    seen.push_back(failure);
    if (expected_.count(HandlerOf(failure.cls)) != 0) return;
    std::string args;
    for (const std::string& a : failure.args) args += " " + a;
    ADD_FAILURE() << "unexpected failure: " << failure.info << " " << failure.model << args;
  }

  std::set<Handler> expected_;
};

}  // namespace tallimar::testing
