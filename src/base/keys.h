// Key codes: one integer per key, as the program compares them.
#pragma once

namespace tallimar::key {

// Printable characters are their code page 437 codes, 32 to 255; Ctrl-A to Ctrl-Z are 1 to 26.
// The navigation keys share their codes with control characters, so Ctrl-E acts as Up, Ctrl-X
// as Down and so on wherever a code is compared.
inline constexpr int kNone = 0;
inline constexpr int kHome = 1;
inline constexpr int kCtrlRight = 2;
inline constexpr int kPgDn = 3;
inline constexpr int kRight = 4;
inline constexpr int kUp = 5;
inline constexpr int kEnd = 6;
inline constexpr int kDel = 7;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kCtrlJ = 10;
inline constexpr int kEnter = 13;
inline constexpr int kPgUp = 18;
inline constexpr int kLeft = 19;
inline constexpr int kIns = 22;
inline constexpr int kCtrlEnd = 23;
inline constexpr int kCtrlW = 23;
inline constexpr int kDown = 24;
inline constexpr int kCtrlLeft = 26;
inline constexpr int kEsc = 27;
inline constexpr int kF1 = 28;
inline constexpr int kCtrlHome = 29;
inline constexpr int kCtrlPgDn = 30;
inline constexpr int kCtrlPgUp = 31;

constexpr int Ctrl(char letter) { return letter - 'A' + 1; }  // Ctrl('E') == 5
// F1 is 28; F2 to F10 are -1 to -9.
constexpr int F(int n) { return n == 1 ? kF1 : -(n - 1); }
// Shift-F1..F10 -10..-19, Ctrl-F1..F10 -20..-29, Alt-F1..F10 -30..-39.
constexpr int ShiftF(int n) { return -9 - n; }
constexpr int CtrlF(int n) { return -19 - n; }
constexpr int AltF(int n) { return -29 - n; }
// Any other extended key: 256 + its keyboard scan code.
constexpr int Extended(int scan_code) { return 256 + scan_code; }

// The scan codes of the extended keys that have no code of their own above.
inline constexpr int kScanShiftTab = 0x0F;
inline constexpr int kScanF11 = 0x85, kScanF12 = 0x86;
inline constexpr int kScanShiftF11 = 0x87, kScanShiftF12 = 0x88;
inline constexpr int kScanCtrlF11 = 0x89, kScanCtrlF12 = 0x8A;
inline constexpr int kScanAltF11 = 0x8B, kScanAltF12 = 0x8C;
inline constexpr int kScanCtrlUp = 0x8D, kScanCtrlDown = 0x91, kScanCtrlIns = 0x92,
                     kScanCtrlDel = 0x93;
inline constexpr int kScanAltHome = 0x97, kScanAltUp = 0x98, kScanAltPgUp = 0x99,
                     kScanAltLeft = 0x9B, kScanAltRight = 0x9D, kScanAltEnd = 0x9F,
                     kScanAltDown = 0xA0, kScanAltPgDn = 0xA1, kScanAltIns = 0xA2,
                     kScanAltDel = 0xA3;

}  // namespace tallimar::key
