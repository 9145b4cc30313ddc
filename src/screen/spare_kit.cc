/*
 * Draws command bars, a boxed three-way question and a heading, works out a date some months away,
 * and waits for movement keys. The command bars share one routine that borrows rows 22 to 24, runs
 * a bar menu over a constant table and puts the rows back; thin wrappers then turn its raw result
 * into a choice. The question box restores the whole look it found, while the heading stays on the
 * screen and only the colour string is put back.
 */
#include "screen/spare_kit.h"

#include <algorithm>
#include <span>

#include "widgets/bar_menu.h"
#include "base/keys.h"
#include "screen/box_geometry.h"
#include "screen/scheme.h"
#include "screen/shadow.h"

namespace tallimar {
namespace {

using kit::Column;
using kit::kToneTicks;
using kit::Length;

constexpr int kBarRow = 23;
constexpr int kMessageRow = 24;

struct BarEntry {
  int col;
  const char* text;
  const char* message;
};

// clang-format off
constexpr BarEntry kEmenu[] = {
    {10, " Forward ", " Go to the Next Record "},
    {20, " Back ", " Go to the Previous Record "},
    {30, " Change ", " Edit the Current Record "},
    {40, " Delete ", " Delete the Current Record "},
    {50, " Locate ", " Locate a Specific Record "},
    {60, " Exit ", " Return to Menu "},
};
// clang-format on
constexpr BarEntry kAmenu[] = {
    {15, "  Add  ", " Add this Record to the File "},
    {22, "  Change  ", " Correct the data entered "},
    {32, " Exit & Save ", " Exit and Save entry displayed on Screen "},
    {45, " Quit & Don't Save ", " Exit & discard the record displayed on screen "},
};
constexpr BarEntry kSmenu[] = {
    {15, " Forward ", " Go to the Next Screen "},
    {25, " Back ", " Go to the Previous Screen "},
    {35, " Locate ", " Locate a Specific Record "},
    {45, " Select ", " Select a Record Displayed on the Screen "},
    {55, " Exit ", " Return (No Selection) "},
};

// Runs a command bar and returns the bar menu's result, before any clamping.
int CommandBar(Session& session, int X, std::span<const BarEntry> entries) {
  Console& platform = session.console;
  Screen& screen = platform.screen();
  // Row 24 lies inside the region saved next, so restoring that region also removes the last
  // message. The message row settings themselves stay in force after the return.
  platform.message_row().row = kMessageRow;
  platform.message_row().centre = true;
  const Screen::Region XESCN1 = screen.SaveRegion(22, 0, 24, Screen::kCols - 1);
  const std::string XOLDCOLOR = screen.SetColour(session.colours.SELCOLOR);
  // The frame drawn next has no fill character, so this blanking is what clears old text from row
  // 23.
  screen.Blank(22, 0, 24, Screen::kCols - 1);
  screen.DrawFrame(22, 0, 24, Screen::kCols - 1, SNGL.substr(0, 8));  // border only
  BarMenu menu(platform);
  for (const BarEntry& e : entries) menu.Prompt(kBarRow, e.col, e.text, e.message);
  X = menu.Run(X);
  screen.RestoreRegion(XESCN1);
  screen.SetColour(XOLDCOLOR);
  return X;
}

// The result clamped to 1..`last`; anything outside becomes `outside`.
int Clamp(int result, int last, int outside) {
  // Low results do not go to 1: in EMENU a 0 becomes 6, Exit, and not 1, Forward.
  return result < 1 || result > last ? outside : result;
}

// A whole number right-aligned in `width` characters, or `width` asterisks when it does not
// fit, as the number-to-text conversion gives it.
std::string Str(long long n, int width) {
  std::string text = std::to_string(n);
  if (Length(text) > width) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

}  // namespace

int EMENU(Session& session, int X) { return Clamp(CommandBar(session, X, kEmenu), 6, 6); }

// A result outside 1 to 4 counts as Quit & Don't Save, not as Exit & Save.
int AMENU(Session& session, int X) { return Clamp(CommandBar(session, X, kAmenu), 4, 4); }

int SMENU(Session& session, int X) { return Clamp(CommandBar(session, X, kSmenu), 6, 6); }

int AMSG(Session& session, const std::string& M1, const std::string& M2, const std::string& M3,
         int XLN, int DF) {
  Console& platform = session.console;
  Screen& screen = platform.screen();
  const int L1 = Length(M1) + 2, L2 = Length(M2) + 2, L3 = Length(M3) + 2;
  int LMAX = std::max({L1, L2, L3});
  const int R1 = XLN;
  // Top border, M1, menu row and bottom border, plus a row for M2 and M3 when given. With XLN 10
  // and no M2, M1 is on row 11, M3 on 12, the menu on 13 and the border on 14.
  const int R2 = XLN + 3 + (M2.empty() ? 0 : 1) + (M3.empty() ? 0 : 1);

  const Screen::Look ERRSCRN = screen.SaveLook();
  screen.SetColour("W/N,W/N");
  platform.Tone(800, kToneTicks);
  platform.Tone(700, kToneTicks);
  // A width of 21 puts the borders at columns 28 and 51, so the prompts, which fill columns 30 to
  // 50, stay inside.
  LMAX = std::max(LMAX, 21);

  // The shadow is a blank black rectangle one row down and one column right of the box. It must
  // come first, as the box then covers all but its lower and right edges.
  screen.Blank(R1 + 1, Column(40 - LMAX / 2.0), R2 + 1, Column(42 + LMAX / 2.0));
  screen.SetColour(session.colours.ERRCOLOR);
  const int left = Column(39 - LMAX / 2.0), right = Column(41 + LMAX / 2.0);
  screen.Blank(R1, left, R2, right);
  screen.DrawFrame(R1, left, R2, right, SNGL);

  int row = R1 + 1;
  screen.Write(row, Column(40 - L1 / 2.0), M1);
  if (!M2.empty()) screen.Write(++row, Column(40 - L2 / 2.0), M2);
  if (!M3.empty()) screen.Write(++row, Column(40 - L3 / 2.0), M3);
  ++row;
  BarMenu menu(platform);
  menu.Prompt(row, 30, " Add ");
  menu.Prompt(row, 35, " Re-enter ");
  menu.Prompt(row, 45, " Exit ");
  DF = menu.Run(DF);
  // Leaving the menu without a choice counts as Exit.
  if (DF != 1 && DF != 2) DF = 3;

  screen.RestoreLook(ERRSCRN);
  return DF;
}

bool DISPHD(Session& session, const std::string& XMSG1, const std::string& XMSG2,
            const std::string& XMSG3, int XLN, int BX) {
  Screen& screen = session.screen();
  const std::string XOLDCLR = screen.SetColour(session.colours.SELCOLOR);
  const int L3 = std::max(std::max({Length(XMSG1), Length(XMSG2), Length(XMSG3)}) + 2, 16);
  // LMAX is the bottom row here, not a width. A box with three texts at XLN 23 would end on row
  // 27, so it moves up to rows 20 to 24.
  int LMAX = XLN + (BX > 0 ? 2 : 0) + (XMSG2.empty() ? 0 : 1) + (XMSG3.empty() ? 0 : 1);
  if (LMAX > 24) {
    XLN -= LMAX - 24;
    LMAX = 24;
  }
  if (XLN < 0) XLN = 0;
  if (BX > 0) {
    SHADEBOX(session, XLN, Column(39 - L3 / 2.0), LMAX, Column(40 + L3 / 2.0), BX == 1 ? 1 : 2,
             session.colours.SELCOLOR);
    // Steps past the top border; without a box the first text goes on XLN itself.
    ++XLN;
  } else {
    screen.Blank(XLN, Column(40 - L3 / 2.0), LMAX, Column(40 + L3 / 2.0));
  }
  auto centred = [](const std::string& text) { return Column(40 - Length(text) / 2.0); };
  screen.Write(XLN, centred(XMSG1), XMSG1);
  if (!XMSG2.empty()) screen.Write(++XLN, centred(XMSG2), XMSG2);
  if (!XMSG3.empty()) {
    // Only the third line uses EDITCOLOR, so it must be written last, before the caller's string
    // returns.
    screen.SetColour(session.colours.EDITCOLOR);
    screen.Write(++XLN, centred(XMSG3), XMSG3);
  }
  screen.SetColour(XOLDCLR);
  return true;
}

// Moves XDTE by XNUM months, back when negative, and takes the day from XDAY, not from XDTE. Month
// 11 plus 3 is 14, which becomes month 2 of the next year; an XDAY of 31 is then cut to 28.
Date NXDATE(const Date& XDTE, int XDAY, int XNUM) {
  long long MPPPM = XDTE.month() + static_cast<long long>(XNUM);
  long long MPPPY = XDTE.year();
  if (MPPPM > 0) {
    const long long years = (MPPPM - 1) / 12;
    MPPPM -= 12 * years;
    MPPPY += years;
  } else {
    // Month 3 less 3 is 0, which gives one year back and month 12.
    const long long years = (12 - MPPPM) / 12;
    MPPPM += 12 * years;
    MPPPY -= years;
  }
  int last = 31;
  if (MPPPM == 2) {
    last = 28;  // also in leap years
  } else if (MPPPM == 4 || MPPPM == 6 || MPPPM == 9 || MPPPM == 11) {
    last = 30;
  }
  const int MPPPD = std::min(XDAY, last);
  return DateFromText(Str(MPPPM, 2) + "/" + Str(MPPPD, 2) + "/" + Str(MPPPY, 4));
}

int GETMVE(Session& session) {
  for (;;) {
    const int code = session.console.keyboard().Wait();
    // The bounds run from F10 to F2 because these codes fall as the key number rises; F1 is tested
    // on its own below. Any key not accepted is dropped and the loop waits again.
    if (code >= key::F(10) && code <= key::F(2)) return code;
    switch (code) {
      case key::kF1:
      case key::kUp:
      case key::kDown:
      case key::kLeft:
      case key::kRight:
      case key::kEsc:
      case key::kHome:
      case key::kEnd:
        return code;
      default:
        break;
    }
  }
}

void JTFUNC() {}

}  // namespace tallimar
