// The fixture of the screen kit's tests: a headless platform and a session whose screen is the
// light-shade background, and the screen as it stood at the first wait for a key, its colour
// string included.
#pragma once

#include <optional>
#include <utility>

#include "support/headless/headless_platform.h"
#include "screen/scheme.h"
#include "screen/session.h"

namespace tallimar::testing {

struct ShadeFixture {
  HeadlessPlatform hp;
  Session session{hp.platform()};
  std::optional<Screen> at_wait;

  // The session takes `colours`, and the background is drawn in their MENUCOLOR.
  explicit ShadeFixture(ColourScheme colours = ColourScheme::Monochrome()) {
    session.colours = std::move(colours);
    Screen& s = hp.screen();
    s.SetColour(session.colours.MENUCOLOR);
    s.DrawFrame(0, 0, 24, 79, SHAD);
    s.SetColour("W/N");
    hp.keyboard().SetBeforeWait([this] {
      if (!at_wait) {
        at_wait.emplace();
        at_wait->Restore(hp.screen().Save());
        at_wait->SetColour(hp.screen().colour());
      }
    });
  }
};

}  // namespace tallimar::testing
