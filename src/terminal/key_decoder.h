// The bytes a terminal sends for keys, decoded into the program's key codes (platform/keys.h).
//
// One decoder for what terminals actually send, whatever their terminal type says (CSI is
// ESC [ or the byte 9Bh, SS3 is ESC O or 8Fh):
//   Up, Down, Right, Left   CSI A-D, SS3 A-D; rxvt's CSI a-d (Shift) and SS3 a-d (Ctrl)
//   Home, End               CSI 1~ and 4~, CSI H and F, SS3 H and F, CSI 7~ and 8~
//   Ins, Del, PgUp, PgDn    CSI 2~, 3~, 5~, 6~
//   F1-F12                  SS3 P-S, CSI P-S, CSI 11~-15~, 17~-21~, 23~, 24~; the Linux
//                           console's CSI [A to CSI [E for F1-F5
//   Shift-F3 to Shift-F10   CSI 25~, 26~, 28~, 29~, 31~-34~ (what the Linux console and rxvt
//                           send as F13-F20)
//   Shift-Tab               CSI Z
//   keypad                  SS3 M (Enter), SS3 j-y (* + , - . / 0-9), SS3 X (=)
//   modifiers               xterm's parameter m (CSI 1;m A, CSI 5;m ~, CSI 1;m P, SS3 m P):
//                           m - 1 adds Shift 1, Alt 2, Ctrl 4 and Meta 8 (read as Alt); rxvt's
//                           finals ^ (Ctrl), $ (Shift) and @ (Ctrl-Shift) in place of ~; keys
//                           with modifiers in xterm's CSI 27;m;c~ and in CSI c;m u
//   Alt                     an Esc prefix (ESC x, or ESC before a whole sequence), or the meta
//                           bit: a byte 80h-FFh that begins no UTF-8 character is Alt with the
//                           byte's lower seven bits
// The codes: Alt wins over Ctrl and Ctrl over Shift, as on the PC keyboard. Alt with a letter,
// a digit, Enter, Tab, Backspace or a punctuation key gives 256 + the key's scan code (Alt-L is
// 256 + 26h); a shifted punctuation character counts as its key (Alt-! is Alt-1); Alt-Space is
// a blank. Cursor, editing and function keys with modifiers give the key table's codes (Ctrl-
// Left 26, Alt-F1 -30, Ctrl-Up 256 + 8Dh, ...). Other bytes: UTF-8 characters with a code page
// 437 glyph give their byte, the control characters 1-26 themselves, DEL (7Fh) Backspace,
// ESC alone Esc.
//
// A sequence the decoder does not know (ESC [ 9 9 ~, a private or mouse report, a character
// without a glyph) is taken whole and gives no key: never Esc, and none of its bytes reach the
// program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallimar {

struct DecodedKey {
  // How many bytes from the front the key took; 0 when the bytes so far begin a key whose rest
  // has not arrived yet.
  size_t length = 0;
  // The key's code, or nullopt for bytes that are no key and are dropped.
  std::optional<int> code;

  bool operator==(const DecodedKey&) const = default;
};

struct KeyDecoderOptions {
  // The terminal sends Shift-F1 to Shift-F10 as F11 to F20 (the Linux console, rxvt): then
  // CSI 23~ and CSI 24~ are Shift-F1 and Shift-F2 rather than F11 and F12.
  bool shift_f_as_f11_to_f20 = false;
};

class KeyDecoder {
 public:
  explicit KeyDecoder(KeyDecoderOptions options = {}) : options_(options) {}

  // Teaches the decoder a sequence that the terminal's description gives to the key `code`
  // (its terminfo entry). The built-in forms above win for every CSI and SS3 sequence they
  // know; a description's sequence counts where they know no key, and over the Alt reading of
  // ESC with one character. Sequences that do not begin with ESC are ignored: a control
  // character stays the key it is.
  void AddSequence(std::string_view bytes, int code);

  // The key at the front of `bytes`. While `more_may_follow`, bytes that begin a longer key
  // (ESC alone, ESC [ 1 ;, the first byte of a UTF-8 character) give length 0; once nothing
  // more came within the escape delay, the caller passes false and the key is decided as it
  // stands: ESC alone is Esc, ESC [ alone is Alt-[, and any other unfinished sequence is
  // dropped. `bytes` empty: length 0.
  DecodedKey Decode(std::string_view bytes, bool more_may_follow) const;

 private:
  // The longest taught sequence at the front of `bytes`; length 0 when the bytes begin a longer
  // taught sequence and more may follow; nullopt when no taught sequence fits.
  std::optional<DecodedKey> Taught(std::string_view bytes, bool more_may_follow) const;

  KeyDecoderOptions options_;
  std::vector<std::pair<std::string, int>> taught_;
};

}  // namespace tallimar
