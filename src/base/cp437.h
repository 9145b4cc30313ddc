// Code page 437: the PC's character set, used for every byte on the screen and in the files.
#pragma once

#include <string>
#include <string_view>

namespace tallimar {

// The Unicode code point of the glyph that byte `b` shows on the PC screen. Byte 0 shows as a
// blank; control bytes show their PC glyphs (1 is U+263A, 24 is U+2191, ...).
char32_t Cp437ToUnicode(unsigned char b);
// The byte whose glyph is `cp`, or -1 when code page 437 has no such glyph.
int UnicodeToCp437(char32_t cp);

// Whole texts: every byte as its glyph in UTF-8, and UTF-8 back to bytes (characters without a
// glyph in code page 437 become '?').
std::string Cp437ToUtf8(std::string_view bytes);
std::string Utf8ToCp437(std::string_view utf8);
// Appends every byte of `bytes` as its glyph in UTF-8 (Cp437ToUtf8 without a new string).
void AppendCp437AsUtf8(std::string& out, std::string_view bytes);

// A file or directory name typed in code page 437 as the file system spells it, in UTF-8:
// bytes below 128 stay as they are (so an ASCII name is unchanged), every other byte becomes
// the character of its glyph ("caf\x82" is "café").
std::string Cp437NameToUtf8(std::string_view name);

// Appends the UTF-8 encoding of `cp` to `out`.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace tallimar
