/*
 * Copies out each recorded tone's frequency, leaving its length and start tick behind.
 */
#include "support/headless/tone_recorder.h"

namespace tallimar {

std::vector<double> ToneRecorder::Frequencies() const {
  std::vector<double> out;
  for (const auto& t : tones_) out.push_back(t.hz);
  return out;
}

}  // namespace tallimar
