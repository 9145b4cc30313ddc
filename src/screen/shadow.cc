#include "screen/shadow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace tallimar {
namespace {

constexpr int kShadowFg = 8;  // dark grey
constexpr int kShadowBg = 0;  // black

// A number as a 16-bit signed integer, fraction dropped toward zero; nullopt for a value that is
// no number at all (not finite).
std::optional<int> AsWord(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  const double wrapped = std::fmod(std::trunc(v), 65536.0);
  return static_cast<int16_t>(static_cast<int32_t>(wrapped));
}

// Sets the attribute byte of every cell in rows r1..r2, columns c1..c2 of a page of text memory.
// The inner loop runs along the strip's longer side.
void PaintStrip(uint8_t* page, int r1, int c1, int r2, int c2, uint8_t attr) {
  const bool by_rows = c2 - c1 >= r2 - r1;
  r1 = std::max(r1, 0);
  c1 = std::max(c1, 0);
  r2 = std::min(r2, Screen::kRows - 1);
  c2 = std::min(c2, Screen::kCols - 1);
  if (by_rows) {
    for (int r = r1; r <= r2; ++r) {
      uint8_t* cell = page + r * Screen::kRowBytes + c1 * 2 + 1;
      for (int c = c1; c <= c2; ++c, cell += 2) *cell = attr;
    }
  } else {
    for (int c = c1; c <= c2; ++c) {
      uint8_t* cell = page + r1 * Screen::kRowBytes + c * 2 + 1;
      for (int r = r1; r <= r2; ++r, cell += Screen::kRowBytes) *cell = attr;
    }
  }
}

void Paint(Screen& screen, double top, double left, double bottom, double right, int fg, int bg) {
  const auto t = AsWord(top), l = AsWord(left), b = AsWord(bottom), r = AsWord(right);
  if (!t || !l || !b || !r) return;
  auto on_screen = [](int v, int limit) { return v >= 0 && v < limit; };
  if (!on_screen(*t, Screen::kRows) || !on_screen(*b, Screen::kRows) ||
      !on_screen(*l, Screen::kCols) || !on_screen(*r, Screen::kCols)) {
    return;
  }
  if (*t >= *b || *l >= *r) return;
  // Mode 7 (monochrome adapter) keeps its text at B000h:0; every other mode at B800h plus the
  // active page's offset.
  const VideoMode video = screen.QueryVideoMode();
  const uint8_t attr = static_cast<uint8_t>(bg * 16 + fg);
  screen.EditTextMemory(video.mode == 7 ? 0 : video.page, [&](uint8_t* page) {
    PaintStrip(page, *t + 1, *r + 1, *b, *r + 2, attr);
    PaintStrip(page, *b + 1, *l + 2, *b + 1, *r + 2, attr);
  });
}

void DrawBox(Screen& screen, int T, int L, int B, int R, int TT) {
  if (TT == 0) {
    screen.Blank(T, L, B, R);
  } else {
    screen.DrawFrame(T, L, B, R, TT == 1 ? SNGL : DBL);
  }
}

}  // namespace

void SHADOW(Screen& screen, const std::vector<ShadowArg>& args) {
  if (args.size() != 4 && args.size() != 6) return;
  std::array<double, 6> n{};
  for (size_t i = 0; i < args.size(); ++i) {
    const double* v = std::get_if<double>(&args[i]);
    if (v == nullptr) return;
    n[i] = *v;
  }
  if (args.size() == 4) {
    SHADOW(screen, n[0], n[1], n[2], n[3]);
  } else {
    SHADOW(screen, n[0], n[1], n[2], n[3], n[4], n[5]);
  }
}

void SHADOW(Screen& screen, double top, double left, double bottom, double right) {
  Paint(screen, top, left, bottom, right, kShadowFg, kShadowBg);
}

void SHADOW(Screen& screen, double top, double left, double bottom, double right, double fg,
            double bg) {
  const int use_fg = fg >= 1 && fg <= 15 ? *AsWord(fg) : kShadowFg;
  const int use_bg = bg >= 1 && bg <= 7 ? *AsWord(bg) : kShadowBg;
  Paint(screen, top, left, bottom, right, use_fg, use_bg);
}

bool SHADEBOX(Session& session, int T, int L, int B, int R, int TT, const std::string& CLR) {
  Screen& screen = session.screen();
  screen.SetColour(CLR);
  SHADOW(screen, T, L, B, R, 7, 0);
  DrawBox(screen, T, L, B, R, TT);
  return true;
}

bool SHADBOX(Session& session, int T, int L, int B, int R, int TT) {
  Screen& screen = session.screen();
  const std::string saved = screen.SetColour(session.colours.BLKCOLOR);
  screen.DrawFrame(T + 1, L + 2, B + 1, R + 2, BOXSHD);
  screen.SetColour(saved);
  DrawBox(screen, T, L, B, R, TT);
  return true;
}

}  // namespace tallimar
