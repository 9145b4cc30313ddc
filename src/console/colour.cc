/*
 * Turns colour strings into attribute bytes. ParseColourString cuts the string at its commas and
 * gives each piece to ParseColourPair, which sorts the letters by their side of the slash and has
 * ColourNumber combine them. No input is refused: characters without a meaning are dropped.
 * ColourRefused stands apart and only reads the environment.
 */
#include "console/colour.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "base/trim.h"

namespace tallimar {
namespace {

// Colour number of a run of letters: B=1, G=2, R=4 added up, W=7, N=0.
int ColourNumber(std::string_view letters) {
  int value = 0;
  for (char c : letters) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'B':
        // The bits are or-ed, so a repeated letter counts once: "RR" is 4, not 8.
        value |= 1;
        break;
      case 'G':
        value |= 2;
        break;
      case 'R':
        value |= 4;
        break;
      case 'W':
        value |= 7;
        break;
      default:
        break;  // N and anything unknown add nothing
    }
  }
  return value;
}

}  // namespace

bool ColourRefused() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

uint8_t ParseColourPair(std::string_view pair, uint8_t fallback) {
  pair = Trim(pair, " ");
  if (pair.empty()) return fallback;
  bool bright = false, blink = false;
  std::string fg_letters, bg_letters;
  bool in_bg = false;
  for (char c : pair) {
    if (c == '/') {
      in_bg = true;
    } else if (c == '+') {
      bright = true;
    } else if (c == '*') {
      blink = true;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      (in_bg ? bg_letters : fg_letters) += c;
    }
  }
  // For "W+/B" this gives 7 | (1 << 4) = 0x17, and the plus then makes it 0x1F. The plus and the
  // star count on either side of the slash. A pair with no letters, such as "/", gives 0x00 and
  // not the fallback.
  int attr = ColourNumber(fg_letters) | (ColourNumber(bg_letters) << 4);
  if (bright) attr |= 0x08;
  if (blink) attr |= 0x80;
  return static_cast<uint8_t>(attr);
}

ColourAttrs ParseColourString(std::string_view colour) {
  std::vector<std::string_view> entries;
  size_t start = 0;
  while (true) {
    size_t comma = colour.find(',', start);
    entries.push_back(
        colour.substr(start, comma == std::string_view::npos ? colour.npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  auto entry = [&](size_t i) { return i < entries.size() ? entries[i] : std::string_view(); };
  ColourAttrs attrs{};
  attrs[0] = ParseColourPair(entry(0), 0x07);
  attrs[1] = ParseColourPair(entry(1), 0x70);
  attrs[2] = ParseColourPair(entry(2), 0x00);
  attrs[3] = ParseColourPair(entry(3), 0x00);
  // Needs attrs[1] set first: "W/N,B/W" gives 0x71 here as well.
  attrs[4] = ParseColourPair(entry(4), attrs[1]);
  return attrs;
}

}  // namespace tallimar
