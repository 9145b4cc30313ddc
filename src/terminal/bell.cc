/*
 * Rings for tones from 20 Hz up or on direct request, if enabled and given a callback.
 */
#include "terminal/bell.h"

#include <strings.h>

namespace tallimar {

bool BellAllowed(const char* setting) {
  return setting == nullptr || strcasecmp(setting, "off") != 0;
}

void TerminalBell::Start(double hz, int /*ticks*/) {
  if (hz >= 20) Ring();
}

void TerminalBell::Ring() {
  if (enabled_ && ring_) ring_();
}

}  // namespace tallimar
