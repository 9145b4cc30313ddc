/*
 * Serves keys from the typeahead buffer first and turns to the source only when that is empty, so
 * buffered keys keep their order. A call that finds no key leaves the last key as it was.
 */
#include "console/keyboard.h"

#include <cmath>

namespace tallimar {

int Keyboard::Inkey() {
  if (!typeahead_.empty()) {
    last_key_ = typeahead_.front();
    typeahead_.pop_front();
    return last_key_;
  }
  if (auto k = source_.NextKey(0)) {
    last_key_ = *k;
    return *k;
  }
  return 0;
}

void Keyboard::Drain() {
  while (auto k = source_.NextKey(0)) typeahead_.push_back(*k);
}

int Keyboard::Wait(double seconds) {
  if (!typeahead_.empty()) return Inkey();
  if (before_wait_) before_wait_();
  std::optional<int> k;
  if (seconds <= 0) {
    k = source_.NextKey(-1);
  } else {
    // Rounded up, so that 0.0004 seconds becomes 1 ms and not 0, which would not wait at all.
    k = source_.NextKey(static_cast<int>(std::ceil(seconds * 1000)));
  }
  if (!k) return 0;
  last_key_ = *k;
  return *k;
}

}  // namespace tallimar
