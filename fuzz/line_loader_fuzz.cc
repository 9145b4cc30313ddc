// Feeds arbitrary text to the line splitter in two blocks and compares the lines with the line
// rules applied one byte at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/records/line_loader.h"

namespace {

std::vector<std::string> ByteByByte(std::string_view text, size_t width) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t width = 1 + data[0] % 254;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t cut = text.empty() ? 0 : data[1] % (text.size() + 1);
  std::vector<std::string> lines;
  tallimar::LineSplitter splitter(width);
  auto emit = [&lines](std::string_view line) { lines.emplace_back(line); };
  if (splitter.Feed(text.substr(0, cut), emit) && splitter.Feed(text.substr(cut), emit)) {
    splitter.Finish(emit);
  }
  if (lines != ByteByByte(text, width)) __builtin_trap();
  return 0;
}
