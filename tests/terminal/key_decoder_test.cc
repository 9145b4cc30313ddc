/*
 * Feeds KeyDecoder the bytes that terminals send and checks the key codes that come out. Decode
 * looks at the front of its input and returns how many bytes it used up and perhaps a code: length
 * 0 asks for more input, and a length without a code drops bytes that give no key. Its second
 * argument tells whether more may follow, which separates a lone Esc from the start of a sequence.
 * Most tests run tables through ExpectKeys and Keys, which take a string apart key by key.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/keys.h"

namespace tallimar {
namespace {

using key::AltF;
using key::CtrlF;
using key::Extended;
using key::F;
using key::ShiftF;

// The keys that `bytes` give when they arrive together and nothing follows them.
std::vector<int> Keys(const KeyDecoder& decoder, std::string_view bytes) {
  std::vector<int> keys;
  while (!bytes.empty()) {
    // A length of 0 here means that the front could still grow into a longer sequence; the second
    // call says that nothing follows and must settle it.
    DecodedKey key = decoder.Decode(bytes, true);
    if (key.length == 0) key = decoder.Decode(bytes, false);
    // Without this check a length of 0 would repeat the loop forever, and one beyond the end would
    // make remove_prefix undefined behaviour.
    if (key.length == 0 || key.length > bytes.size()) {
      ADD_FAILURE() << "no progress at " << bytes.size() << " bytes left";
      break;
    }
    // A dropped sequence adds no key, but its bytes must still be removed below.
    if (key.code) keys.push_back(*key.code);
    bytes.remove_prefix(key.length);
  }
  return keys;
}

// A null byte in `bytes` needs the std::string constructor with a length, since a plain literal
// would end at the null.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<int> keys;
};

void ExpectKeys(const KeyDecoder& decoder, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Keys(decoder, c.bytes), c.keys) << c.what;
}

// A character beyond ASCII gives its byte in code page 437: a with umlaut is C3 A4 in UTF-8 and
// 0x84 here. The smiley stands at 1 in that code page, which is also the code of Ctrl-A, so it
// must give no key. The euro literal is split because a hex escape would take in the b as another
// digit.
TEST(KeyDecoder, CharactersAndControlKeys) {
  ExpectKeys(KeyDecoder(),
             {
                 {"letter", "a", {'a'}},
                 {"blank and tilde", " ~", {' ', '~'}},
                 {"Enter (CR)", "\r", {key::kEnter}},
                 {"Tab", "\t", {key::kTab}},
                 {"Backspace as DEL", "\x7f", {key::kBackspace}},
                 {"Backspace as ^H", "\x08", {key::kBackspace}},
                 {"Ctrl-A, Ctrl-C, Ctrl-J, Ctrl-Z", "\x01\x03\n\x1a", {1, 3, 10, 26}},
                 {"Ctrl-Q and Ctrl-S", "\x11\x13", {17, 19}},
                 {"Ctrl-@ and Ctrl-\\ to Ctrl-_ have no key", std::string("\0\x1c\x1f", 3), {}},
                 {"a with umlaut", "\xc3\xa4", {0x84}},
                 {"e acute", "\xc3\xa9", {130}},
                 {"light shade", "\xe2\x96\x91", {0xB0}},
                 {"no-break space is byte 255", "\xc2\xa0", {255}},
                 {"house glyph is byte 127", "\xe2\x8c\x82", {127}},
                 {"the euro sign has no glyph",
                  "\xe2\x82\xac"
                  "b",
                  {'b'}},
                 {"the smiley glyph is not Ctrl-A", "\xe2\x98\xba", {}},
                 {"CJK has no glyph", "\xe4\xb8\xad", {}},
             });
}

// Cursor and editing keys share codes with control characters: Left is 19 like Ctrl-S and PgDn is
// 3 like Ctrl-C, so the code alone cannot tell them apart. F1 is 28, while F2 to F10 are 1 - n,
// from -1 to -9. The numbers before ~ skip 16 between F5 and F6, so no single subtraction turns
// them into keys.
TEST(KeyDecoder, CursorEditingAndFunctionKeysInEveryForm) {
  ExpectKeys(
      KeyDecoder(),
      {
          {"Up Down Right Left, CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {5, 24, 4, 19}},
          {"Up Down Right Left, SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {5, 24, 4, 19}},
          {"Home and End, CSI 1~ 4~ (tmux, the Linux console)", "\x1b[1~\x1b[4~", {1, 6}},
          {"Home and End, CSI H F", "\x1b[H\x1b[F", {1, 6}},
          {"Home and End, SS3 H F", "\x1bOH\x1bOF", {1, 6}},
          {"Home and End, CSI 7~ 8~ (rxvt)", "\x1b[7~\x1b[8~", {1, 6}},
          {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {22, 7, 18, 3}},
          {"F1-F4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {28, -1, -2, -3}},
          {"F1-F4, CSI P-S", "\x1b[P\x1b[Q\x1b[R\x1b[S", {28, -1, -2, -3}},
          {"F1-F5, CSI 11~-15~", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {28, -1, -2, -3, -4}},
          {"F6-F10, CSI 17~-21~", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {-5, -6, -7, -8, -9}},
          {"F11 and F12", "\x1b[23~\x1b[24~", {Extended(0x85), Extended(0x86)}},
          {"F1-F5, the Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {28, -1, -2, -3, -4}},
          {"Shift-Tab", "\x1b[Z", {Extended(0x0F)}},
          {"keypad Enter, digits and signs",
           "\x1bOM\x1bOp\x1bOy\x1bOk\x1bOX",
           {13, '0', '9', '+', '='}},
      });
}

// The modifier parameter is 1 plus a bit set: Shift 1, Alt 2, Ctrl 4, Meta 8. In ESC [ 1 ; 6 D, 6
// - 1 = 5 is Shift and Ctrl, which gives Ctrl-Left; in ESC [ 1 ; 10 P, 9 is Shift and Meta, which
// gives Alt-F1. In rxvt's numbered forms the final byte carries the modifier instead: $ for Shift,
// ^ for Ctrl, @ for both.
TEST(KeyDecoder, XtermModifiers) {
  ExpectKeys(
      KeyDecoder(),
      {
          {"Shift-Up is Up", "\x1b[1;2A", {key::kUp}},
          {"Ctrl-Left and Ctrl-Right", "\x1b[1;5D\x1b[1;5C", {key::kCtrlLeft, key::kCtrlRight}},
          {"Ctrl-Home and Ctrl-End", "\x1b[1;5H\x1b[1;5F", {key::kCtrlHome, key::kCtrlEnd}},
          {"Ctrl-PgUp and Ctrl-PgDn", "\x1b[5;5~\x1b[6;5~", {key::kCtrlPgUp, key::kCtrlPgDn}},
          {"Ctrl-Up, Ctrl-Down", "\x1b[1;5A\x1b[1;5B", {Extended(0x8D), Extended(0x91)}},
          {"Ctrl-Ins, Ctrl-Del", "\x1b[2;5~\x1b[3;5~", {Extended(0x92), Extended(0x93)}},
          {"Alt-Up, Alt-Left, Alt-Home, Alt-PgUp",
           "\x1b[1;3A\x1b[1;3D\x1b[1;3H\x1b[5;3~",
           {Extended(0x98), Extended(0x9B), Extended(0x97), Extended(0x99)}},
          {"Shift-F1, Ctrl-F2, Alt-F3 (CSI 1;m P-S)",
           "\x1b[1;2P\x1b[1;5Q\x1b[1;3R",
           {ShiftF(1), CtrlF(2), AltF(3)}},
          {"Shift-F5, Ctrl-F10, Alt-F10",
           "\x1b[15;2~\x1b[21;5~\x1b[21;3~",
           {ShiftF(5), CtrlF(10), AltF(10)}},
          {"Shift-, Ctrl- and Alt-F11 and F12",
           "\x1b[24;2~\x1b[23;5~\x1b[24;3~",
           {Extended(0x88), Extended(0x89), Extended(0x8C)}},
          {"Ctrl wins over Shift", "\x1b[1;6D\x1b[19;6~", {key::kCtrlLeft, CtrlF(8)}},
          {"Alt wins over Ctrl and Shift",
           "\x1b[1;7A\x1b[1;4P\x1b[1;8S",
           {Extended(0x98), AltF(1), AltF(4)}},
          {"Meta reads as Alt", "\x1b[1;9A\x1b[1;10P", {Extended(0x98), AltF(1)}},
          {"SS3 with a modifier (old xterm)", "\x1bO2P\x1bO5A", {ShiftF(1), Extended(0x8D)}},
          {"rxvt: Shift-Ins, Ctrl-F1, Ctrl-Home, Ctrl-Shift-PgUp",
           "\x1b[2$\x1b[11^\x1b[7^\x1b[5@",
           {22, CtrlF(1), key::kCtrlHome, key::kCtrlPgUp}},
          {"rxvt: Shift-Up, Ctrl-Left, Ctrl-Up",
           "\x1b[a\x1bOd\x1bOa",
           {key::kUp, key::kCtrlLeft, Extended(0x8D)}},
          {"modifyOtherKeys: Alt-L, Ctrl-A", "\x1b[27;3;108~\x1b[27;5;97~", {Extended(0x26), 1}},
          {"CSI u: Alt-L, Ctrl-A, plain x",
           "\x1b[108;3u\x1b[97;5u\x1b[120u",
           {Extended(0x26), 1, 'x'}},
      });
}

// Numbers 23 and 24 change meaning with the option, while 25 and 34 read the same in both
// decoders. The run from 25 to 34 leaves out 27 and 30, so its ten numbers hold eight keys.
TEST(KeyDecoder, ShiftedFunctionKeysSentAsF11ToF20) {
  // The Linux console and rxvt send Shift-F1 to Shift-F10 as their F11 to F20.
  const KeyDecoder console(KeyDecoderOptions{.shift_f_as_f11_to_f20 = true});
  ExpectKeys(console, {
                          {"Shift-F1, Shift-F2", "\x1b[23~\x1b[24~", {ShiftF(1), ShiftF(2)}},
                          {"Shift-F3 to Shift-F10",
                           "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
                           {ShiftF(3), ShiftF(4), ShiftF(5), ShiftF(6), ShiftF(7), ShiftF(8),
                            ShiftF(9), ShiftF(10)}},
                          {"F1 and F10 as they are", "\x1b[[A\x1b[21~", {F(1), F(10)}},
                      });
  // Elsewhere F11 and F12 are themselves, and F13 to F20 still Shift-F3 to Shift-F10.
  ExpectKeys(KeyDecoder(), {
                               {"F11, F12", "\x1b[23~\x1b[24~", {Extended(0x85), Extended(0x86)}},
                               {"F13, F20", "\x1b[25~\x1b[34~", {ShiftF(3), ShiftF(10)}},
                           });
}

// A byte with the top bit set that does not grow into a UTF-8 character is Alt with its low seven
// bits: E1 less 80 is 61, the letter a. C3 could begin a character, but ( cannot continue it, so
// it reads as 43, Alt-C, and ( stays a key of its own. What follows 9B decides its meaning: before
// [ A it is Esc with the meta bit, giving Alt-Up, and before A alone it is the eight-bit CSI,
// giving Up.
TEST(KeyDecoder, AltAsAnEscPrefixOrAsTheMetaBit) {
  ExpectKeys(
      KeyDecoder(),
      {
          {"Alt-L, either case", "\x1bl\x1bL", {Extended(0x26), Extended(0x26)}},
          {"Alt-A, Alt-Q, Alt-Z, Alt-M",
           "\x1b"
           "a\x1bq\x1bz\x1bm",
           {Extended(0x1E), Extended(0x10), Extended(0x2C), Extended(0x32)}},
          {"Alt-1, Alt-9, Alt-0",
           "\x1b"
           "1\x1b"
           "9\x1b"
           "0",
           {Extended(0x78), Extended(0x80), Extended(0x81)}},
          {"Alt-Enter, Alt-Tab, Alt-Backspace",
           "\x1b\r\x1b\t\x1b\x7f",
           {Extended(0x1C), Extended(0xA5), Extended(0x0E)}},
          {"Alt with - = [ ; / ",
           "\x1b-\x1b=\x1b[\x1b;\x1b/",
           {Extended(0x82), Extended(0x83), Extended(0x1A), Extended(0x27), Extended(0x35)}},
          {"a shifted punctuation key is its key: Alt-! is Alt-1", "\x1b!", {Extended(0x78)}},
          {"Alt-Space is a blank", "\x1b ", {' '}},
          {"Alt-F1, Alt-F10 and Alt-F12 after an Esc",
           "\x1b\x1bOP\x1b\x1b[21~\x1b\x1b[24~",
           {AltF(1), AltF(10), Extended(0x8C)}},
          {"Alt-Up and Alt-PgUp after an Esc",
           "\x1b\x1b[A\x1b\x1b[5~",
           {Extended(0x98), Extended(0x99)}},
          {"Alt with a letter beyond ASCII has no key", "\x1b\xc3\xa4x", {'x'}},
          {"meta bit: Alt-A", "\xe1", {Extended(0x1E)}},
          {"meta bit: Alt-L, then x", "\xecx", {Extended(0x26), 'x'}},
          {"meta bit: Alt-1, Alt-Enter", "\xb1\x8d", {Extended(0x78), Extended(0x1C)}},
          {"a byte that begins no UTF-8 character", "\xc3(", {Extended(0x2E), '('}},
          {"meta bit on Esc before a sequence: Alt-Up", "\x9b[A", {Extended(0x98)}},
          {"eight-bit CSI and SS3",
           "\x9b"
           "A\x8fP",
           {key::kUp, F(1)}},
          {"Esc Esc x: Esc, then Alt-X", "\x1b\x1bx", {key::kEsc, Extended(0x2D)}},
      });
}

// Keys after a dropped sequence show where it ended: a decoder that gave up early on ESC [ 9 9 ~ x
// would let 9 or ~ through as typed characters. A new Esc ends a broken sequence without being
// swallowed, so Down survives.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  ExpectKeys(KeyDecoder(),
             {
                 {"an unknown key number", "\x1b[99~x", {'x'}},
                 {"an unknown key with a modifier", "\x1b[99;5~", {}},
                 {"an unknown final byte", "\x1b[1;2z\x1bO~", {}},
                 {"a device report", "\x1b[?1;2c", {}},
                 {"a mouse report", "\x1b[<0;10;5M", {}},
                 {"bracketed paste markers", "\x1b[200~\x1b[201~", {}},
                 {"an intermediate byte", "\x1b[1 q", {}},
                 {"the Linux console form with another letter", "\x1b[[Zq", {'q'}},
                 {"a sequence broken off by the next one", "\x1b[1\x1b[B", {key::kDown}},
             });
}

// Esc Esc uses up 1 byte once nothing has followed and leaves the second Esc for the next call,
// while ESC [ 1 ; uses up all 4 without a code. Empty input gives length 0 both times, so a caller
// must test for it separately.
TEST(KeyDecoder, EscAndUnfinishedSequencesWaitForTheRest) {
  const KeyDecoder d;
  struct Timing {
    const char* what;
    std::string bytes;
    DecodedKey while_more_may_follow;
    DecodedKey once_nothing_followed;
  };
  const Timing cases[] = {
      {"a lone Esc", "\x1b", {0, {}}, {1, key::kEsc}},
      {"Esc Esc", "\x1b\x1b", {0, {}}, {1, key::kEsc}},
      {"ESC [ alone is Alt-[", "\x1b[", {0, {}}, {2, Extended(0x1A)}},
      {"ESC O alone is Alt-O", "\x1bO", {0, {}}, {2, Extended(0x18)}},
      {"an unfinished sequence is dropped", "\x1b[1;", {0, {}}, {4, {}}},
      {"an unfinished Linux console key is dropped", "\x1b[[", {0, {}}, {3, {}}},
      {"Esc before an unfinished sequence is dropped with it", "\x1b\x1b[1", {0, {}}, {4, {}}},
      {"the first byte of a UTF-8 character", "\xc3", {0, {}}, {1, Extended(0x2E)}},
      {"a whole key does not wait", "\x1b[A", {3, key::kUp}, {3, key::kUp}},
      {"Alt-x does not wait", "\x1bx", {2, Extended(0x2D)}, {2, Extended(0x2D)}},
      {"nothing", "", {0, {}}, {0, {}}},
  };
  for (const Timing& c : cases) {
    EXPECT_EQ(d.Decode(c.bytes, true), c.while_more_may_follow) << c.what;
    EXPECT_EQ(d.Decode(c.bytes, false), c.once_nothing_followed) << c.what;
  }
}

// An added sequence wins over the reading as Alt and a letter, but loses to the built-in sequences
// and control characters: ESC p becomes F1, while ESC [ A stays Up and 0B stays Ctrl-K.
TEST(KeyDecoder, SequencesOfTheTerminalsDescription) {
  KeyDecoder d;
  d.AddSequence("\x1bp", F(1));         // a terminal whose F1 is ESC p: over Alt-P
  d.AddSequence("\x1b[99~", F(2));      // a key the built-in forms do not know
  d.AddSequence("\x1b[A", F(5));        // the built-in forms know this one: Up stays
  d.AddSequence("\x1b[1;2z", AltF(2));  // unknown to the built-in forms
  d.AddSequence("\x0b", key::kUp);      // a control character stays itself
  ExpectKeys(d, {
                    {"ESC p", "\x1bp", {F(1)}},
                    {"Alt-Q is still Alt-Q", "\x1bq", {Extended(0x10)}},
                    {"ESC [ 9 9 ~", "\x1b[99~", {F(2)}},
                    {"Up", "\x1b[A", {key::kUp}},
                    {"ESC [ 1 ; 2 z", "\x1b[1;2z", {AltF(2)}},
                    {"Ctrl-K", "\x0b", {11}},
                });
  // The final ~ is missing, so the decoder must wait. The parentheses keep the macro from
  // splitting its argument at the comma inside the braces.
  EXPECT_EQ(d.Decode("\x1b[99", true), (DecodedKey{0, {}}));
}

}  // namespace
}  // namespace tallimar
