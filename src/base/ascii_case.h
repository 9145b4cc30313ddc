// Letter case the way the program folds it: only the ASCII letters a to z. File names, field
// names, board names in the index key and typed answers are compared and keyed this way; bytes
// beyond ASCII (code page 437 letters) keep their case.
#pragma once

#include <string>
#include <string_view>

namespace tallimar {

inline char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace tallimar
