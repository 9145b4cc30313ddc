// The failure handlers of a run without a screen (the command line's batch commands): every
// failure becomes one line on standard error, naming the file and the reason, and every
// question the screen would ask is answered "no": an open or a printer failure is not retried,
// so the command ends with its message and exit status 1 (ProgramQuit(1)).
//
// The one exception is the screen's own: a table open that DOS refuses (MODEL "USE" with the
// network-failure flag set) gives false at once without a word, so the command that asked for
// the table can tell "in use by another program" from other refusals itself.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"

namespace tallimar {

// The reason a DOS error number stands for, in words ("file not found" for 2); "" for none.
std::string_view DosErrorText(int dos_error);

// The line a failure gives, without the program's name in front: "FLDWN.DBF: open error
// (DOS error 2, file not found)", "write error FLDWN.SID (39, disk full)", "index file
// corrupted". `hints` adds a sentence after an INFO that begins with a hint's first text.
std::string FailureLine(const Failure& failure,
                        const std::vector<std::pair<std::string, std::string>>& hints = {});

class FailureLines : public FailureHandlers {
 public:
  explicit FailureLines(std::FILE* out = stderr) : out_(out) {}

  // After a failure whose INFO begins with `info`, the line goes on with `hint`.
  void AddHint(std::string info, std::string hint) {
    hints_.emplace_back(std::move(info), std::move(hint));
  }

  bool Open(const Failure& failure) override;
  bool Print(const Failure& failure) override;
  [[noreturn]] void Fatal(const Failure& failure) override;

 private:
  [[noreturn]] void Say(const Failure& failure);

  std::FILE* out_;
  std::vector<std::pair<std::string, std::string>> hints_;
};

}  // namespace tallimar
