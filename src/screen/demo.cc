/*
 * Draws the patterned background, then asks the question over it; MSG puts the look back, so the
 * answer is written in MENUCOLOR.
 */
#include "screen/demo.h"

#include "screen/message_box.h"
#include "screen/scheme.h"

namespace tallimar {

void RunQuestionDemo(Session& session) {
  Screen& screen = session.screen();
  screen.SetColour(session.colours.MENUCOLOR);
  screen.DrawFrame(0, 0, Screen::kRows - 1, Screen::kCols - 1, SHAD);
  const bool yes = MSG(session, "Are you using a color monitor?", "", true, 12, 1);
  screen.Write(20, 0, yes ? "YES" : "NO");
}

}  // namespace tallimar
