/*
 * Fills the colour strings from one of two fixed sets, chosen by the setting unless the
 * environment refuses colour.
 */
#include "screen/scheme.h"

namespace tallimar {

// The comparison is exact, so "y" or "Y " gives the monochrome set.
ColourScheme ColourScheme::ForSetting(std::string_view ZCLR) {
  return ZCLR == "Y" && !ColourRefused() ? Colour() : Monochrome();
}

ColourScheme ColourScheme::Monochrome() {
  ColourScheme s;
  s.MENUCOLOR = "W+/N,N/W";
  s.EDITCOLOR = "W/N,N/W,N,,W+/N";
  s.SELCOLOR = "N/W,W+/N,N,,W/N";
  s.BLKCOLOR = "W/N,W/N,N,,W/N";
  s.ERRCOLOR = "N/W,W+/N";
  s.MSGCOLOR = s.MENUCOLOR;  // the same as MENUCOLOR, taken at assignment
  return s;
}

ColourScheme ColourScheme::Colour() {
  ColourScheme s;
  s.MENUCOLOR = "GB+/B,GR+/N";
  s.EDITCOLOR = "W+/B,GR+/N,B+,,N/GB";
  s.SELCOLOR = "B/GB,W+/B,B+,,GR+/N";
  s.BLKCOLOR = "N/N,N/N,N,,N/N";
  s.ERRCOLOR = "GR+/R,W+/B";
  s.MSGCOLOR = "N/G,W+/B,B+";
  return s;
}

}  // namespace tallimar
