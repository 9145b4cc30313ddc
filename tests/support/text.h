// Texts for the checks: cut or blank-filled to a width, trailing blanks trimmed, a glyph repeated.
#pragma once

#include <string>
#include <string_view>

namespace tallimar::testing {

// `text` cut or blank-filled to `width` characters, as a field or a screen row holds it.
inline std::string Fit(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

inline std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// `glyph` (UTF-8, a frame or shade character) `n` times.
inline std::string Repeat(std::string_view glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

}  // namespace tallimar::testing
