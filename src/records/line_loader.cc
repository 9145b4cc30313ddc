/*
 * Splits a whole text by feeding it to LineSplitter as one block.
 */
#include "records/line_loader.h"

namespace tallimar {

std::vector<std::string> SplitLines(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  LineSplitter splitter(width);
  // Copies each line, since the view may point into line_, cleared after emit.
  auto emit = [&lines](std::string_view line) { lines.emplace_back(line); };
  if (splitter.Feed(text, emit)) splitter.Finish(emit);
  return lines;
}

}  // namespace tallimar
