// The column and text rules the log readers state their tests with.
//
// Columns count from 1. Every function works on views and copies nothing: a result view points
// into the text it was cut from and lives as long as that text. Comparisons are byte for byte,
// letter case significant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace tallimar {

// The substring from column `s`, `n` characters long. It is shorter when the text ends sooner,
// empty when `s` lies beyond the end and empty when `n` is 0 or negative. Columns before the
// first hold nothing, so an `s` below 1 reads as 1.
constexpr std::string_view Substr(std::string_view text, long s, long n) {
  if (n <= 0) return {};
  const std::size_t start = s < 1 ? 0 : static_cast<std::size_t>(s - 1);
  if (start >= text.size()) return {};
  return text.substr(start, static_cast<std::size_t>(n));
}

// The substring from column `s` to the end of the text.
constexpr std::string_view Substr(std::string_view text, long s) {
  const std::size_t start = s < 1 ? 0 : static_cast<std::size_t>(s - 1);
  if (start >= text.size()) return {};
  return text.substr(start);
}

// "Columns a-b read `word`": the substring from column a, b - a + 1 characters long, equals
// `word` byte for byte. A substring shorter than `word` (the line ends sooner) never equals it.
constexpr bool ColumnsRead(std::string_view line, long a, long b, std::string_view word) {
  return Substr(line, a, b - a + 1) == word;
}

// The column of the first occurrence of `ch` in `text`, 0 when it holds none.
constexpr long At(char ch, std::string_view text) {
  const std::size_t pos = text.find(ch);
  return pos == std::string_view::npos ? 0 : static_cast<long>(pos) + 1;
}

// The column of the last occurrence of `ch` in `text`, 0 when it holds none.
constexpr long Rat(char ch, std::string_view text) {
  const std::size_t pos = text.rfind(ch);
  return pos == std::string_view::npos ? 0 : static_cast<long>(pos) + 1;
}

// `text` without its trailing blanks (byte 32 only: a TAB or a NUL stays). Leading blanks stay.
// A staging line is mostly blank fill, and the Telix and Qmodem readers trim every file line, so
// outside constant evaluation the blanks are passed over eight at a time.
constexpr std::string_view TrimRight(std::string_view text) {
  std::size_t n = text.size();
  if (!std::is_constant_evaluated()) {
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;
    std::uint64_t word = kEightBlanks;
    while (n >= 8) {
      std::memcpy(&word, text.data() + n - 8, 8);
      if (word != kEightBlanks) break;
      n -= 8;
    }
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

}  // namespace tallimar
