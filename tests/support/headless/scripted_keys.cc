/*
 * Turns script text into key codes, each with a poll count, and hands them out in order as the
 * answers to keyboard reads. Add parses the whole script before it queues a key, so a script that
 * throws leaves the queue as it was. NextKey looks only at the front key: one marked as typed
 * stays hidden behind an unmarked one until a wait takes that one.
 */
#include "support/headless/scripted_keys.h"

#include <cctype>
#include <map>

#include "base/failure.h"
#include "base/keys.h"

namespace tallimar {
namespace {

const std::map<std::string, int>& KeyNames() {
  static const std::map<std::string, int> names = [] {
    std::map<std::string, int> m = {
        {"ENTER", key::kEnter},
        {"ESC", key::kEsc},
        {"TAB", key::kTab},
        {"BKSP", key::kBackspace},
        {"BACKSPACE", key::kBackspace},
        {"UP", key::kUp},
        {"DOWN", key::kDown},
        {"LEFT", key::kLeft},
        {"RIGHT", key::kRight},
        {"HOME", key::kHome},
        {"END", key::kEnd},
        {"PGUP", key::kPgUp},
        {"PGDN", key::kPgDn},
        {"INS", key::kIns},
        {"DEL", key::kDel},
        {"CTRL-LEFT", key::kCtrlLeft},
        {"CTRL-RIGHT", key::kCtrlRight},
        {"CTRL-HOME", key::kCtrlHome},
        {"CTRL-END", key::kCtrlEnd},
        {"CTRL-PGUP", key::kCtrlPgUp},
        {"CTRL-PGDN", key::kCtrlPgDn},
        {"SPACE", ' '},
        {"LBRACE", '{'},
    };
    for (int n = 1; n <= 10; ++n) {
      const std::string f = "F" + std::to_string(n);
      m[f] = key::F(n);
      m["SHIFT-" + f] = key::ShiftF(n);
      m["CTRL-" + f] = key::CtrlF(n);
      m["ALT-" + f] = key::AltF(n);
    }
    for (char c = 'A'; c <= 'Z'; ++c) m[std::string("CTRL-") + c] = key::Ctrl(c);
    return m;
  }();
  return names;
}

}  // namespace

std::vector<ScriptedKey> ParseKeyScript(std::string_view script) {
  std::vector<ScriptedKey> out;
  // A marker holds for the next key only; the last of several in a row wins, and one at the end of
  // a script is dropped.
  int pending_polls = -1;
  size_t i = 0;
  while (i < script.size()) {
    int code;
    if (script[i] == '{') {
      const size_t close = script.find('}', i);
      if (close == std::string_view::npos) {
        throw std::invalid_argument("unclosed { in key script");
      }
      std::string name(script.substr(i + 1, close - i - 1));
      i = close + 1;
      // Upper case matches the table's names, so {enter} and {Enter} are the same key.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name == "TYPED") {
        pending_polls = 0;
        continue;
      }
      if (name.rfind("POLLS:", 0) == 0) {
        pending_polls = std::stoi(name.substr(6));
        continue;
      }
      if (name.rfind("KEY:", 0) == 0) {
        code = std::stoi(name.substr(4));
      } else {
        auto it = KeyNames().find(name);
        if (it == KeyNames().end()) throw std::invalid_argument("unknown key {" + name + "}");
        code = it->second;
      }
    } else {
      code = static_cast<unsigned char>(script[i]);
      ++i;
    }
    out.push_back({code, pending_polls});
    pending_polls = -1;
  }
  return out;
}

void ScriptedKeys::Add(std::string_view script) {
  for (const auto& k : ParseKeyScript(script)) keys_.push_back(k);
}

void ScriptedKeys::AddCode(int code) { keys_.push_back({code, -1}); }

std::optional<int> ScriptedKeys::NextKey(int timeout_ms) {
  if (next_ >= keys_.size()) {
    if (timeout_ms < 0) {
      ++exhausted_waits_;
      throw ProgramQuit(0);
    }
    // A wait of 1500 ms moves the fake clock 1.5 s, so time passes for the caller without a real
    // delay.
    if (timeout_ms > 0) clock_.Sleep(timeout_ms / 1000.0);
    return std::nullopt;
  }
  ScriptedKey& k = keys_[next_];
  // With polls at 2, two reads find nothing and the third takes the key. Any other timeout takes
  // it at once, whatever the count, and leaves the clock alone.
  if (timeout_ms == 0) {
    if (k.polls < 0) return std::nullopt;
    if (k.polls > 0) {
      --k.polls;
      return std::nullopt;
    }
  }
  ++next_;
  return k.code;
}

}  // namespace tallimar
