// Colour strings: "W+/N,N/W,N,,W/N" and the attribute bytes they stand for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallimar {

// The five entries of a colour string, in their order in the string.
enum class ColourEntry {
  kStandard = 0,
  kEnhanced = 1,
  kBorder = 2,
  kBackground = 3,
  kUnselected = 4
};

// The attribute bytes of the five entries: bits 0-3 foreground, 4-6 background, 7 blink.
using ColourAttrs = std::array<uint8_t, 5>;

// Parses a colour string. Each comma-separated entry is "fg/bg" written with the letters
// N (black) B (blue) G (green) R (red) and their sums GB, RB, GR, W (in any order and case);
// "+" makes the foreground bright, "*" makes the cell blink. A missing foreground or background
// is black. An empty or missing entry takes its default: standard W/N, enhanced N/W, border and
// background N/N, unselected the same as the enhanced entry of the same string.
ColourAttrs ParseColourString(std::string_view colour);

// The user asks for no colour: the environment variable NO_COLOR is set to a text that is not
// empty. The program then uses its monochrome colour strings and the terminal draws without
// colours.
bool ColourRefused();

// One pair "fg/bg" as an attribute byte; `fallback` when the pair is empty.
uint8_t ParseColourPair(std::string_view pair, uint8_t fallback);

inline uint8_t ColourAttribute(std::string_view colour, ColourEntry entry) {
  return ParseColourString(colour)[static_cast<int>(entry)];
}

}  // namespace tallimar
