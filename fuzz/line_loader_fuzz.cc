// Feeds arbitrary text to the line splitter in two blocks and compares the lines with the line
// rules applied one byte at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/line_loader.h"
#include "tests/support/line_rules.h"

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
  if (lines != tallimar::testing::LinesByteByByte(text, width)) __builtin_trap();
  return 0;
}
