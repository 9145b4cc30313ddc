/*
 * Puts centred boxes on the screen: one that tells or asks something and then vanishes, and one
 * that stays as a title. The first saves the screen's look, sizes its box from the texts, sounds
 * its tones, draws, then runs a bar menu or waits for a key before restoring the look. The second
 * leaves its drawing in place and gives back only the colour string.
 */
#include "screen/message_box.h"

#include <algorithm>

#include "widgets/bar_menu.h"
#include "screen/box_geometry.h"
#include "screen/scheme.h"
#include "screen/shadow.h"

namespace tallimar {
namespace {

using kit::Column;
using kit::kToneTicks;
using kit::Length;

constexpr double kNoticeSeconds = 3;

}  // namespace

bool MSG(Session& session, const std::string& XMSG1, const std::string& XMSG2, bool XYN, int XRW,
         int XRSP) {
  Console& platform = session.console;
  Screen& screen = platform.screen();
  const Screen::Look ERRSCRN = screen.SaveLook();

  const bool XNMSG = XMSG2.find_first_not_of(' ') != std::string::npos;
  int XMAX = std::max(Length(XMSG1), Length(XMSG2));
  if (XMAX < 12) {
    XMAX = 12;
  } else if (XMAX % 2 != 0) {
    ++XMAX;
  }
  XMAX += 4;
  const int X1S = 40 - (Length(XMSG1) + 1) / 2;
  const int X2S = 40 - (Length(XMSG2) + 1) / 2;
  // With both optional rows the bottom border is at most 19 + 4 = 23, which leaves row 24 for the
  // shadow.
  const int XT = std::clamp(XRW, 1, 19);
  int XEANS = XRSP == 1 ? 1 : 2;
  const int XB = XT + 2 + (XNMSG ? 1 : 0) + (XYN ? 1 : 0);
  // A 30-character line gives XMAX 34, borders at columns 22 and 57, and text in columns 25 to 54,
  // two blanks from either border.
  const int XL = 39 - XMAX / 2;
  const int XR = 40 + XMAX / 2;

  if (XYN) {
    screen.SetColour(session.colours.MSGCOLOR);
    platform.Tone(800, kToneTicks);
    platform.Tone(700, kToneTicks);
  } else {
    screen.SetColour(session.colours.ERRCOLOR);
    platform.Tone(1000, kToneTicks);
    platform.Tone(750, kToneTicks);
    platform.Tone(900, kToneTicks);
  }

  screen.DrawFrame(XT, XL, XB, XR, DBL);
  SHADOW(screen, XT, XL, XB, XR, 7, 0);
  screen.Write(XT + 1, X1S, XMSG1);
  if (XNMSG) screen.Write(XT + 2, X2S, XMSG2);

  const int answer_row = XT + (XNMSG ? 3 : 2);
  if (XYN) {
    BarMenu menu(platform);
    menu.Prompt(answer_row, 35, " YES ");
    menu.Prompt(answer_row, 40, " NO  ");
    XEANS = menu.Run(XEANS);
    XYN = XEANS == 1;
  } else {
    platform.keyboard().Wait(kNoticeSeconds);
    XYN = true;
  }

  screen.RestoreLook(ERRSCRN);
  return XYN;
}

bool SBOX(Session& session, int XR1, const std::string& XXCLR, const std::string& M1,
          const std::string& M2) {
  Screen& screen = session.screen();
  const std::string XSS = screen.SetColour(XXCLR);
  const int XL1 = Length(M1);
  int XL2 = Length(M2);
  const int XLT = std::max(XL1, XL2);
  // Needs the bare length of M2: after the increment below, an empty M2 would count as a line too.
  const int XR2 = XR1 + (XL2 > 0 ? 3 : 2);
  const int XC1 = Column(39 - XLT / 2.0);
  const int XC2 = Column(40 + XLT / 2.0);
  XL2 += 1;
  SHADEBOX(session, XR1, XC1, XR2, XC2, 2, XXCLR);
  screen.Write(XR1 + 1, Column(40 - XL1 / 2.0), M1);
  if (!M2.empty()) screen.Write(XR1 + 2, Column(40 - XL2 / 2.0), M2);
  screen.SetColour(XSS);
  return true;
}

}  // namespace tallimar
