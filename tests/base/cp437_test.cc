/*
 * Checks the code page 437 conversions both ways, byte by byte and as UTF-8 strings, including
 * input that has no counterpart.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

namespace tallimar {
namespace {

TEST(Cp437, EveryByteRoundTripsThroughItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    const char32_t cp = Cp437ToUnicode(static_cast<unsigned char>(b));
    const int back = UnicodeToCp437(cp);
    // Several bytes may show a blank, but 0x20 can map back to only one, so blanks are left out of
    // the comparison.
    if (b == 32 || cp == 0x20) continue;  // the blank belongs to byte 32
    EXPECT_EQ(back, b) << "byte " << b;
  }
  const std::string all = [] {
    std::string s;
    for (int b = 33; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), all);
}

TEST(Cp437, FrameAndShadeGlyphs) {
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA"), "╔═╗║╝═╚║");
  EXPECT_EQ(Cp437ToUtf8("\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3"), "┌─┐│┘─└│");
  EXPECT_EQ(Cp437ToUtf8("\xB0\x18\x19\xC3\xB4"), "░↑↓├┤");
  // The euro sign has no byte here: its whole three-byte sequence gives a single ?.
  EXPECT_EQ(Utf8ToCp437("é€"), "\x82?");
  EXPECT_EQ(Utf8ToCp437("\xE2\x94"), "??");  // a cut sequence: one ? a byte
}

}  // namespace
}  // namespace tallimar
