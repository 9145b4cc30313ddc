// The colour scheme and the frame strings every screen of the program reads.
#pragma once

#include <string>
#include <string_view>

#include "console/colour.h"

namespace tallimar {

// The six colour strings of the program, in a monochrome and a colour set of values.
struct ColourScheme {
  std::string MENUCOLOR;  // background fill
  std::string EDITCOLOR;  // entry boxes, screen clearing, spare dialogs
  std::string SELCOLOR;   // title boxes, bar menus, row 24
  std::string BLKCOLOR;   // offset-shadow frame
  std::string ERRCOLOR;   // notice box, listing prompts
  std::string MSGCOLOR;   // question box, purge box

  static ColourScheme Monochrome();
  static ColourScheme Colour();
  // The scheme of the setting ZCLR: the colour values for "Y", else the monochrome ones. The
  // environment variable NO_COLOR, set and not empty, asks for no colour: the monochrome values
  // then, whatever ZCLR says (the setting itself stays as it is).
  static ColourScheme ForSetting(std::string_view ZCLR);
};


// Frame strings in code page 437: eight border characters clockwise from the top-left corner,
// then the fill character.
inline constexpr std::string_view DBL = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA ";  // ╔═╗║╝═╚║
inline constexpr std::string_view SNGL = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ";  // ┌─┐│┘─└│
inline constexpr std::string_view SHAD = "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0";  // ░ x 9

}  // namespace tallimar
