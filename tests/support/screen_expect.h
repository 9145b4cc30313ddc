// Assertions on the headless screen: text at a cell, in the colour of a colour-string entry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/colour.h"
#include "base/cp437.h"
#include "console/text_screen.h"

namespace tallimar::testing {

// The text (UTF-8) `expected` stands at (row, col).
inline ::testing::AssertionResult TextAt(const Screen& screen, int row, int col,
                                         std::string_view expected) {
  const std::string bytes = Utf8ToCp437(expected);
  const std::string actual = screen.TextAt(row, col, static_cast<int>(bytes.size()));
  if (actual == Cp437ToUtf8(bytes)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at (" << row << ", " << col << ") expected '" << expected
                                       << "' but found '" << actual << "'\nscreen:\n"
                                       << screen.Dump();
}

// The text stands at (row, col) and every one of its cells has attribute `attr`.
inline ::testing::AssertionResult TextAt(const Screen& screen, int row, int col,
                                         std::string_view expected, uint8_t attr) {
  auto text = TextAt(screen, row, col, expected);
  if (!text) return text;
  const int n = static_cast<int>(Utf8ToCp437(expected).size());
  for (int c = col; c < col + n; ++c) {
    if (screen.AttrAt(row, c) != attr) {
      return ::testing::AssertionFailure()
             << "at (" << row << ", " << c << ") attribute " << std::hex
             << int(screen.AttrAt(row, c)) << " instead of " << int(attr);
    }
  }
  return ::testing::AssertionSuccess();
}

// The text stands at (row, col) in the given entry of a colour string.
inline ::testing::AssertionResult TextAt(const Screen& screen, int row, int col,
                                         std::string_view expected, std::string_view colour,
                                         ColourEntry entry) {
  return TextAt(screen, row, col, expected, ColourAttribute(colour, entry));
}

}  // namespace tallimar::testing
