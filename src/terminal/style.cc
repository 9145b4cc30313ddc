#include "terminal/style.h"

namespace tallimar {

namespace {

// How light a PC colour (0-15) looks, from the colours of the PC's colour adapter (light grey
// AAh in each gun, brown with half its green, the bright bit adding 55h).
int Luminance(int pc_colour) {
  const int bright = (pc_colour & 8) != 0 ? 0x55 : 0;
  const int red = ((pc_colour & 4) != 0 ? 0xAA : 0) + bright;
  const int green =
      (pc_colour & 7) == 6 ? 0x55 + bright : ((pc_colour & 2) != 0 ? 0xAA : 0) + bright;
  const int blue = ((pc_colour & 1) != 0 ? 0xAA : 0) + bright;
  return 299 * red + 587 * green + 114 * blue;
}

}  // namespace

int CursesColour(int pc_colour) {
  // Swap the blue (bit 0) and red (bit 2) bits; green and bright stay.
  return (pc_colour & 0x0A) | ((pc_colour & 1) << 2) | ((pc_colour & 4) >> 2);
}

CellStyle StyleForAttribute(uint8_t attr, ColourDepth depth) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  CellStyle style;
  style.blink = (attr & 0x80) != 0;
  switch (depth) {
    case ColourDepth::kSixteen:
      style.pair = 1 + bg * 16 + fg;
      break;
    case ColourDepth::kEight:
      style.pair = bg * 8 + ((fg & 7) ^ 7);
      style.bold = (fg & 8) != 0;
      break;
    case ColourDepth::kMonochrome:
      style.bold = (fg & 8) != 0;
      if (bg != 0) {
        // A coloured background, as a grey-scale monitor shows it: reverse video when it is
        // lighter than the foreground, else plain. Bold is left to black backgrounds, so that
        // the colour set's light-on-dark standard entries stay apart from its bright-on-black
        // enhanced ones.
        style.reverse = Luminance(bg) > Luminance(fg);
        style.bold = false;
      } else if ((fg & 7) == 0) {
        style.invisible = true;
        style.bold = false;
        style.blink = false;
      } else if ((fg & 7) == 1) {
        style.underline = true;
      }
      break;
  }
  return style;
}

int PairCount(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kSixteen:
      return 129;
    case ColourDepth::kEight:
      return 64;
    case ColourDepth::kMonochrome:
      return 1;
  }
  return 1;
}

PairColours ColoursOfPair(int pair, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kSixteen:
      return {CursesColour((pair - 1) % 16), CursesColour((pair - 1) / 16)};
    case ColourDepth::kEight:
      return {CursesColour((pair % 8) ^ 7), CursesColour(pair / 8)};
    case ColourDepth::kMonochrome:
      break;
  }
  return {CursesColour(7), CursesColour(0)};
}

ColourDepth DepthFor(bool has_colours, int colours, int pairs) {
  if (!has_colours || colours < 8 || pairs < PairCount(ColourDepth::kEight))
    return ColourDepth::kMonochrome;
  if (colours >= 16 && pairs >= PairCount(ColourDepth::kSixteen)) return ColourDepth::kSixteen;
  return ColourDepth::kEight;
}

}  // namespace tallimar
