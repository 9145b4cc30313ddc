// Splitting a text file into the lines that line loading stores, one record per line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tallimar {

// The line rules of line loading, fed a block at a time:
// - NUL (0) is dropped wherever it stands: it neither ends a line nor takes a column.
// - CR (13) ends the line, empty or not.
// - LF (10) right after a CR (NULs between them aside) is dropped, so CR LF ends one line; any
//   other LF ends the line, empty or not, so a file whose lines end in LF alone (one that
//   passed through a Unix tool) loads line by line too.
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
  static bool Special(unsigned char c) { return c <= 26 && ((1u << c) & kSpecialMask) != 0; }
  // The first special byte in [p, end), or end. Eight bytes at a time: a word none of whose
  // bytes is below 27 holds no special byte (the test is exact for a bound up to 128).
  static const char* FindSpecial(const char* p, const char* end) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (p < end) {
      if (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (((word - kOnes * 27) & ~word & kHigh) == 0) {
          p += 8;
          continue;
        }
      }
      // A byte below 27 is in this word (or this is the tail): look at each.
      for (const char* stop = std::min(end, p + 8); p < stop; ++p) {
        if (Special(static_cast<unsigned char>(*p))) return p;
      }
    }
    return end;
  }
  static constexpr uint32_t kSpecialMask = (1u << 0) | (1u << 10) | (1u << 13) | (1u << 26);

  size_t width_;
  std::string line_;
  bool after_cr_ = false;  // the last byte that was not a NUL was a CR
  bool ended_ = false;
};

template <typename Emit>
bool LineSplitter::Feed(std::string_view block, Emit&& emit) {
  if (ended_) return false;
  const char* p = block.data();
  const char* const end = p + block.size();
  while (p < end) {
    if (line_.empty()) {
      // A line that starts and ends inside the block goes out as a view of the block: skip the
      // dropped bytes before it (NULs, the LF of a CR LF pair), and if the next special byte is
      // its CR or LF, nothing needs copying.
      while (p < end && (*p == 0 || (*p == 10 && after_cr_))) {
        if (*p == 10) after_cr_ = false;
        ++p;
      }
      if (p == end) break;
      const char* run = p;
      p = FindSpecial(p, end);
      if (p < end && (*p == 13 || *p == 10)) {
        emit(std::string_view(run, std::min(width_, static_cast<size_t>(p - run))));
        after_cr_ = *p == 13;
        ++p;
        continue;
      }
      if (p > run) after_cr_ = false;
      line_.append(run, std::min(width_, static_cast<size_t>(p - run)));
    } else {
      const char* run = p;
      p = FindSpecial(p, end);
      line_.append(run, std::min(width_ - line_.size(), static_cast<size_t>(p - run)));
    }
    if (p == end) break;
    switch (*p++) {
      case 13:
      case 10:  // a byte was stored since the last CR: this LF ends the line
        after_cr_ = p[-1] == 13;
        emit(std::string_view(line_));
        line_.clear();
        break;
      case 26:
        ended_ = true;
        if (!line_.empty()) emit(std::string_view(line_));
        line_.clear();
        return false;
      default:  // NUL
        break;
    }
  }
  return true;
}

// Every line of a whole text by the rules above.
std::vector<std::string> SplitLines(std::string_view text, size_t width);

}  // namespace tallimar
