// The line rules of a loaded text file applied one byte at a time, as plainly as they are
// written: CR, LF or CR LF end a line, NUL bytes take no column, Ctrl-Z ends the text, a line is
// cut at the width. The line splitter's tests and its fuzz target compare it with this.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallimar::testing {

inline std::vector<std::string> LinesByteByByte(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  bool stored = false;
  bool after_cr = false;
  for (char c : text) {
    if (c == 0) continue;
    if (c == 10 && after_cr) {
      after_cr = false;
      continue;
    }
    if (c == 13 || c == 10) {
      lines.push_back(line);
      line.clear();
      stored = false;
      after_cr = c == 13;
      continue;
    }
    after_cr = false;
    if (c == 26) {
      if (stored) lines.push_back(line);
      return lines;
    }
    stored = true;
    if (line.size() < width) line.push_back(c);
  }
  if (stored) lines.push_back(line);
  return lines;
}

}  // namespace tallimar::testing
