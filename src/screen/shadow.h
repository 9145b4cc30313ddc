// Drop shadows: the shadow painter and the two shadowed frames.
//
// A box's shadow is its outline moved one row down and two columns right, less the box itself:
// the right strip (rows top+1 to bottom, columns right+1 and right+2) and the bottom strip (row
// bottom+1, columns left+2 to right+2). The painter recolours those cells in place, keeping
// their characters.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/date.h"
#include "console/text_screen.h"
#include "screen/session.h"

namespace tallimar {

// One argument as a caller may hold it: a number, a text, a logical or a date.
using ShadowArg = std::variant<double, std::string, bool, Date>;

// SHADOW(top, left, bottom, right[, fg, bg]) for callers whose arguments are values of any type:
// paints only when there are exactly four or exactly six arguments and every one is a number;
// any other call paints nothing.
void SHADOW(Screen& screen, const std::vector<ShadowArg>& args);

// Paints the shadow of the box (top, left)-(bottom, right) with attribute bg * 16 + fg: fg is
// used when it lies in 1 to 15, else 8 (dark grey); bg when it lies in 1 to 7, else 0 (black).
// The four-argument form uses 8 on 0. Every argument is then used as a 16-bit signed integer
// with its fraction dropped toward zero. Nothing is painted unless the box lies on the screen
// (rows 0 to 24, columns 0 to 79) and top < bottom and left < right. Shadow cells past the last
// row or column are not written; the rest of such a shadow is.
//
// The attribute bytes are written straight into the text memory of the displayed page (as the
// video-mode query names it), so no screen service runs per cell; a page that does not exist
// gets nothing.
void SHADOW(Screen& screen, double top, double left, double bottom, double right);
void SHADOW(Screen& screen, double top, double left, double bottom, double right, double fg,
            double bg);

// The frame of SHADBOX's shadow: blanks, so the offset rectangle takes BLKCOLOR's standard
// colour and nothing of what lay under it shows through.
inline constexpr std::string_view BOXSHD = "         ";

// Makes CLR the current colour string (and leaves it so), paints the box's shadow in light grey
// on black (7, 0), then draws on (T, L)-(B, R) in CLR's standard colour: TT 0 blanks every cell
// of the rectangle, TT 1 the single-line frame SNGL, any other TT the double-line frame DBL
// (border and blank inside). Returns true.
bool SHADEBOX(Session& session, int T, int L, int B, int R, int TT, const std::string& CLR);

// Draws BOXSHD in BLKCOLOR on the rectangle (T+1, L+2)-(B+1, R+2), replacing its characters,
// then, in the caller's colour string (current again afterwards), the frame of type TT on
// (T, L)-(B, R) as SHADEBOX does. Returns true.
bool SHADBOX(Session& session, int T, int L, int B, int R, int TT);

}  // namespace tallimar
