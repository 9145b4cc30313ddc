// Splitting a text file into the lines that line loading stores, one record per line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallimar {

// The line rules of line loading, fed a block at a time:
// - NUL (0) and LF (10) are dropped wherever they stand: they neither end a line nor take a
//   column. A file whose lines end in LF alone is therefore one long line.
// - CR (13) ends the line, empty or not.
// - Ctrl-Z (26) ends the text. It ends the current line too when a byte has been stored for
//   it; a line with nothing stored yields no line. The physical end of the file (Finish) acts
//   as a Ctrl-Z.
// - Every other byte is stored as it is, TAB and control characters included, up to `width`
//   bytes; the rest of a longer line is dropped.
class LineSplitter {
 public:
  explicit LineSplitter(size_t width) : width_(width) { line_.reserve(width); }

  // Feeds the next block. Calls emit(std::string_view) for every line that ends inside it,
  // in order; a line holds at most `width` bytes, unpadded. Returns false once the text has
  // ended; later calls do nothing.
  template <typename Emit>
  bool Feed(std::string_view block, Emit&& emit);
  // The end of the file.
  template <typename Emit>
  void Finish(Emit&& emit) {
    if (ended_) return;
    ended_ = true;
    if (!line_.empty()) emit(std::string_view(line_));
    line_.clear();
  }
  bool ended() const { return ended_; }

 private:
  static bool Special(unsigned char c) { return c == 0 || c == 10 || c == 13 || c == 26; }

  size_t width_;
  std::string line_;
  bool ended_ = false;
};

template <typename Emit>
bool LineSplitter::Feed(std::string_view block, Emit&& emit) {
  if (ended_) return false;
  const char* p = block.data();
  const char* const end = p + block.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !Special(static_cast<unsigned char>(*p))) ++p;
    size_t room = width_ - line_.size();
    line_.append(run, std::min(room, static_cast<size_t>(p - run)));
    if (p == end) break;
    switch (*p++) {
      case 13:
        emit(std::string_view(line_));
        line_.clear();
        break;
      case 26:
        ended_ = true;
        if (!line_.empty()) emit(std::string_view(line_));
        line_.clear();
        return false;
      default:  // NUL and LF
        break;
    }
  }
  return true;
}

// Every line of a whole text by the rules above.
std::vector<std::string> SplitLines(std::string_view text, size_t width);

}  // namespace tallimar
