// How a PC attribute byte looks on a terminal: a colour pair and a few video attributes.
//
// The PC attribute: bits 0-3 the foreground (bit 3 bright), bits 4-6 the background, bit 7
// blink. PC colour numbers put blue in bit 0 and red in bit 2; curses colour numbers the other
// way round, so the two bits swap.
#pragma once

#include <cstdint>

namespace tallimar {

enum class ColourDepth {
  kMonochrome,  // no colour: reverse, bold, underline and blink only
  kEight,       // eight colours: bright foregrounds as bold
  kSixteen,     // sixteen colours: bright foregrounds as colours 8-15
};

struct CellStyle {
  int pair = 0;  // colour pair; always 0 on a monochrome terminal
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool invisible = false;  // draw a blank: the foreground cannot be seen on its background

  bool operator==(const CellStyle&) const = default;
};

// The curses colour number (0-15) of a PC colour number (0-15).
int CursesColour(int pc_colour);

// The style of attribute `attr`, with colour pairs numbered
//   sixteen colours: pair = 1 + background * 16 + foreground (pairs 1-128; pair 0, the
//                    terminal's own default colours, is never used);
//   eight colours:   pair = background * 8 + ((foreground & 7) XOR 7), bold if bright (pairs
//                    0-63, as many as such terminals have, so pair 0 is light grey on black,
//                    attribute 07h, and the renderer tells ncurses so).
// Without colour, an attribute on a black background reads as a monochrome adapter reads it:
// the bright bit is bold, foreground 1 is underlined, black on black is invisible. On any other
// background the cell is reverse video when the background looks lighter than the foreground
// (70h, "N/W"; 31h, "B/GB") and plain otherwise (1Fh, "W+/B"), as a grey-scale monitor shows
// colours; so the standard and the enhanced entry of each colour string of the program's colour
// set look different there too.
CellStyle StyleForAttribute(uint8_t attr, ColourDepth depth);

// The number of colour pairs `depth` needs (pair 0 counted), and the curses foreground and
// background colours of one of them.
int PairCount(ColourDepth depth);
struct PairColours {
  int foreground;
  int background;
  bool operator==(const PairColours&) const = default;
};
PairColours ColoursOfPair(int pair, ColourDepth depth);

// The depth to render with on a terminal that has `colours` colours and `pairs` colour pairs
// (`has_colours` false: no colour at all).
ColourDepth DepthFor(bool has_colours, int colours, int pairs);

}  // namespace tallimar
