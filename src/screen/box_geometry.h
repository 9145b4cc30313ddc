// Small rules the screen kit's boxes share.
#pragma once

#include <string>

namespace tallimar::kit {

// A column worked out with a division: its fraction dropped toward zero.
inline int Column(double value) { return static_cast<int>(value); }
inline int Length(const std::string& text) { return static_cast<int>(text.size()); }
// The boxes' signal tones last a tenth of a tick, which the speaker makes one tick.
inline constexpr double kToneTicks = 0.1;

}  // namespace tallimar::kit
