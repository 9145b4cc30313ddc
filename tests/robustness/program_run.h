// The whole program, headless, in the current directory: start-up and the main menu loop on a
// platform whose keys come from a script, with steps of the test run between the keys.
#pragma once

#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/startup.h"
#include "platform/headless/scripted_keys.h"
#include "platform/headless/tone_recorder.h"
#include "platform/memvars.h"
#include "platform/platform.h"
#include "platform/records/record_store.h"
#include "platform/settings_file.h"
#include "support/data_dir.h"
#include "support/settings.h"

namespace tallimar::testing {

class ProgramRun : public KeySource {
 public:
  // The status of the ProgramQuit that ends a run whose script ran out while it waited.
  static constexpr int kScriptEnded = 100;

  ProgramRun() : tones_(clock_) { platform_.emplace(*this, clock_, tones_); }

  // Keys in the notation of platform/headless/scripted_keys.h, given to waits only.
  ProgramRun& Keys(std::string_view script) {
    for (const ScriptedKey& k : ParseKeyScript(script)) steps_.emplace_back(k.code);
    return *this;
  }
  // A step of the test, run when the program next waits for a key.
  ProgramRun& Then(std::function<void()> step) {
    steps_.emplace_back(std::move(step));
    return *this;
  }

  // Runs the program to its end, then ends it as the real program does: the platform goes,
  // closing every table. Returns the exit status (0 when it ended by Exit).
  int Run() {
    int status = 0;
    try {
      RunTallimar(*platform_);
    } catch (const ProgramQuit& quit) {
      status = quit.status();
      clear_screen_ = quit.clear_screen();
    }
    last_screen_ = platform_->screen();
    platform_.reset();
    return status;
  }

  // During the run: the platform. After it: the last screen.
  Platform& platform() { return *platform_; }
  const Screen& screen() const {
    return platform_ ? const_cast<Platform&>(*platform_).screen() : last_screen_;
  }
  std::string Row(int row) const { return screen().TextAt(row, 0); }
  ToneRecorder& tones() { return tones_; }
  bool clear_screen() const { return clear_screen_; }
  size_t steps_left() const { return steps_.size(); }

  std::optional<int> NextKey(int timeout_ms) override {
    if (timeout_ms == 0) return std::nullopt;  // nothing is typed while the program is busy
    while (!steps_.empty() && std::holds_alternative<std::function<void()>>(steps_.front())) {
      auto step = std::move(std::get<std::function<void()>>(steps_.front()));
      steps_.erase(steps_.begin());
      step();
    }
    if (steps_.empty()) {
      if (timeout_ms < 0) throw ProgramQuit(kScriptEnded);
      clock_.Sleep(timeout_ms / 1000.0);
      return std::nullopt;
    }
    const int key = std::get<int>(steps_.front());
    steps_.erase(steps_.begin());
    return key;
  }

 private:
  FakeClock clock_;
  ToneRecorder tones_;
  std::optional<Platform> platform_;
  Screen last_screen_;
  bool clear_screen_ = true;
  std::vector<std::variant<int, std::function<void()>>> steps_;
};

// A failure message on row 0: "Proc NAME line LINE, TEXT".
struct RowZeroMessage {
  std::string proc;
  int line = 0;
  std::string text;  // from after ", " to the last non-blank before column 65
};

inline std::optional<RowZeroMessage> ParseRowZero(const std::string& row) {
  static const std::regex pattern("^Proc (\\S+) line ([0-9]+), (.*?) *$");
  std::smatch m;
  const std::string head = row.substr(0, 65);
  if (!std::regex_match(head, m, pattern)) return std::nullopt;
  return RowZeroMessage{m[1], std::stoi(m[2]), m[3]};
}

// Line `line` of a source file of the program.
inline std::string SourceLine(const std::string& file, int line) {
  std::ifstream in(SourcePath(file));
  std::string text;
  for (int i = 0; i < line && std::getline(in, text); ++i) {
  }
  return text;
}

}  // namespace tallimar::testing
