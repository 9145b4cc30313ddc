#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/cp437.h"
#include "base/keys.h"

namespace tallimar {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kC1Csi = 0x9B;  // also ESC with the meta bit
constexpr unsigned char kC1Ss3 = 0x8F;
// A sequence body (parameter and intermediate bytes) of this many bytes without its final byte
// is garbage.
constexpr size_t kLongestSequence = 64;

// Modifier bits, as xterm's parameter counts them (parameter - 1); Meta reads as Alt.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

int ModifiersOfParameter(long parameter) {
  if (parameter < 2 || parameter > 16) return 0;
  const int bits = static_cast<int>(parameter - 1);
  return (bits & (kShift | kAlt | kCtrl)) | ((bits & kMeta) != 0 ? kAlt : 0);
}

// The keys that have codes of their own, plain and with modifiers.
enum class Named { kUp, kDown, kRight, kLeft, kHome, kEnd, kIns, kDel, kPgUp, kPgDn };

struct Codes {
  int plain, shift, ctrl, alt;
};

// PC scan codes of extended keys that have no code of their own in the key table.
Codes CodesOf(Named key) {
  using key::Extended;
  switch (key) {
    case Named::kUp:
      return {key::kUp, key::kUp, Extended(key::kScanCtrlUp), Extended(key::kScanAltUp)};
    case Named::kDown:
      return {key::kDown, key::kDown, Extended(key::kScanCtrlDown), Extended(key::kScanAltDown)};
    case Named::kRight:
      return {key::kRight, key::kRight, key::kCtrlRight, Extended(key::kScanAltRight)};
    case Named::kLeft:
      return {key::kLeft, key::kLeft, key::kCtrlLeft, Extended(key::kScanAltLeft)};
    case Named::kHome:
      return {key::kHome, key::kHome, key::kCtrlHome, Extended(key::kScanAltHome)};
    case Named::kEnd:
      return {key::kEnd, key::kEnd, key::kCtrlEnd, Extended(key::kScanAltEnd)};
    case Named::kIns:
      return {key::kIns, key::kIns, Extended(key::kScanCtrlIns), Extended(key::kScanAltIns)};
    case Named::kDel:
      return {key::kDel, key::kDel, Extended(key::kScanCtrlDel), Extended(key::kScanAltDel)};
    case Named::kPgUp:
      return {key::kPgUp, key::kPgUp, key::kCtrlPgUp, Extended(key::kScanAltPgUp)};
    case Named::kPgDn:
      return {key::kPgDn, key::kPgDn, key::kCtrlPgDn, Extended(key::kScanAltPgDn)};
  }
  return {};
}

Codes FunctionCodes(int n) {
  if (n <= 10) return {key::F(n), key::ShiftF(n), key::CtrlF(n), key::AltF(n)};
  if (n == 11) {
    return {key::Extended(key::kScanF11), key::Extended(key::kScanShiftF11),
            key::Extended(key::kScanCtrlF11), key::Extended(key::kScanAltF11)};
  }
  return {key::Extended(key::kScanF12), key::Extended(key::kScanShiftF12),
          key::Extended(key::kScanCtrlF12), key::Extended(key::kScanAltF12)};
}

int Pick(const Codes& codes, int modifiers) {
  if ((modifiers & kAlt) != 0) return codes.alt;
  if ((modifiers & kCtrl) != 0) return codes.ctrl;
  if ((modifiers & kShift) != 0) return codes.shift;
  return codes.plain;
}

// Scan codes of the letter keys A to Z.
constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The unshifted key of a shifted punctuation character on the US keyboard, or the character.
int UnshiftedKey(int c) {
  static constexpr std::string_view kShifted = "!@#$%^&*()_+{}:\"~|<>?";
  static constexpr std::string_view kKeys = "1234567890-=[];'`\\,./";
  const size_t at = kShifted.find(static_cast<char>(c));
  return at == std::string_view::npos ? c : kKeys[at];
}

// Alt with the ASCII character `c` (0-127): 256 + the scan code of its key.
std::optional<int> AltOfCharacter(int c) {
  if (c == 13 || c == 10) return key::Extended(0x1C);  // Enter
  if (c == 9) return key::Extended(0xA5);              // Tab
  if (c == 8 || c == 127) return key::Extended(0x0E);  // Backspace
  if (c == kEsc) return key::Extended(0x01);
  if (c == ' ') return ' ';
  if (c >= 1 && c <= 26) c += 'a' - 1;  // Ctrl-Alt-letter reads as Alt-letter
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if (c >= 'A' && c <= 'Z') return key::Extended(kLetterScan[c - 'A']);
  c = UnshiftedKey(c);
  if (c >= '1' && c <= '9') return key::Extended(0x78 + (c - '1'));
  switch (c) {
    case '0':
      return key::Extended(0x81);
    case '-':
      return key::Extended(0x82);
    case '=':
      return key::Extended(0x83);
    case '[':
      return key::Extended(0x1A);
    case ']':
      return key::Extended(0x1B);
    case ';':
      return key::Extended(0x27);
    case '\'':
      return key::Extended(0x28);
    case '`':
      return key::Extended(0x29);
    case '\\':
      return key::Extended(0x2B);
    case ',':
      return key::Extended(0x33);
    case '.':
      return key::Extended(0x34);
    case '/':
      return key::Extended(0x35);
    default:
      return std::nullopt;
  }
}

// A character (a Unicode code point) with modifiers.
std::optional<int> CharacterCode(long c, int modifiers) {
  if (c < 0 || c > 0x10FFFF) return std::nullopt;
  if ((modifiers & kAlt) != 0) {
    if (c > 127) return std::nullopt;  // Alt with a letter beyond ASCII has no key code
    return AltOfCharacter(static_cast<int>(c));
  }
  if ((modifiers & kCtrl) != 0) {
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 1);
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 1);
  }
  if (c == 127) return key::kBackspace;  // what the Backspace key sends on most terminals
  if (c == kEsc) return key::kEsc;
  if (c >= 1 && c <= 26) return static_cast<int>(c);
  // Ctrl-@ and Ctrl-\ to Ctrl-_ (0, 28-31) have no key: their codes belong to F1 and the
  // Ctrl- cursor keys.
  if (c < 32) return std::nullopt;
  if (c < 127) return static_cast<int>(c);
  const int byte = UnicodeToCp437(static_cast<char32_t>(c));
  // Glyphs of the control bytes (U+263A is byte 1) are not typed characters.
  if (byte < 32) return std::nullopt;
  return byte;
}

// What the front of the bytes holds. `length` 0: more bytes are needed.
struct Parse {
  size_t length = 0;
  // kNoBody: a CSI or SS3 introducer that no sequence follows (ESC [ then a control byte).
  enum class Kind { kNone, kNamed, kFunction, kCharacter, kCode, kNoBody } kind = Kind::kNone;
  int value = 0;  // Named, function number 1-12, code point, or key code (kCode)
  int modifiers = 0;

  static Parse NeedMore() { return {}; }
  static Parse None(size_t length) { return {length, Kind::kNone}; }
  static Parse Key(size_t length, Named key, int modifiers) {
    return {length, Kind::kNamed, static_cast<int>(key), modifiers};
  }
  static Parse Function(size_t length, int n, int modifiers) {
    return {length, Kind::kFunction, n, modifiers};
  }
  static Parse Character(size_t length, long c, int modifiers) {
    return {length, Kind::kCharacter, static_cast<int>(c), modifiers};
  }
  static Parse Code(size_t length, int code) { return {length, Kind::kCode, code, 0}; }
  static Parse NoBody() { return {0, Kind::kNoBody}; }

  std::optional<int> code() const {
    switch (kind) {
      case Kind::kNone:
      case Kind::kNoBody:
        return std::nullopt;
      case Kind::kNamed:
        return Pick(CodesOf(static_cast<Named>(value)), modifiers);
      case Kind::kFunction:
        return Pick(FunctionCodes(value), modifiers);
      case Kind::kCharacter:
        return CharacterCode(value, modifiers);
      case Kind::kCode:
        return value;
    }
    return std::nullopt;
  }
};

bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// The numbers of a CSI parameter string ("1;5", ";2", "27;3;108"); a missing number is -1, and
// a sub-parameter after ':' is ignored.
std::vector<long> Numbers(std::string_view parameters) {
  std::vector<long> numbers;
  long n = -1;
  bool in_sub = false;
  for (char ch : parameters) {
    if (ch == ';') {
      numbers.push_back(n);
      n = -1;
      in_sub = false;
    } else if (ch == ':') {
      in_sub = true;
    } else if (!in_sub && IsDigit(static_cast<unsigned char>(ch))) {
      n = (n < 0 ? 0 : n) * 10 + (ch - '0');
      if (n > 0x10FFFF) n = 0x110000;  // too large for any key
    }
  }
  numbers.push_back(n);
  return numbers;
}

long NumberAt(const std::vector<long>& numbers, size_t i, long missing) {
  return i < numbers.size() && numbers[i] >= 0 ? numbers[i] : missing;
}

class Parser {
 public:
  Parser(std::string_view in, bool more, KeyDecoderOptions options)
      : in_(in), more_(more), options_(options) {}

  // The key at `at`.
  Parse KeyAt(size_t at) const {
    const unsigned char b = Byte(at);
    if (b == kEsc) return AfterEsc(at);
    if (b == kC1Csi || b == kC1Ss3) return C1(at);
    if (b >= 0x80) return NonAscii(at);
    return Parse::Character(1, b, 0);
  }

 private:
  unsigned char Byte(size_t at) const { return static_cast<unsigned char>(in_[at]); }
  bool Has(size_t at) const { return at < in_.size(); }

  // ESC at `at`.
  Parse AfterEsc(size_t at) const {
    if (!Has(at + 1)) return more_ ? Parse::NeedMore() : Parse::Character(1, kEsc, 0);
    const unsigned char c = Byte(at + 1);
    if (c == '[' || c == 'O') {
      Parse p = c == '[' ? Csi(at + 2) : Ss3(at + 2);
      if (p.kind == Parse::Kind::kNoBody) return Parse::Character(2, c, kAlt);
      if (p.length == 0 && !more_) {
        // Cut off. ESC [ or ESC O alone is Alt with that character; anything longer is a
        // sequence that lost its end, dropped.
        if (!Has(at + 2)) return Parse::Character(2, c, kAlt);
        return Parse::None(in_.size() - at);
      }
      if (p.length == 0) return p;
      p.length += 2;
      return p;
    }
    if (c == kEsc) {
      // ESC before a whole sequence: Alt with that key. ESC ESC with anything else: Esc, and
      // the second ESC is read on its own.
      if (!Has(at + 2)) return more_ ? Parse::NeedMore() : Parse::Character(1, kEsc, 0);
      const unsigned char next = Byte(at + 2);
      if (next != '[' && next != 'O') return Parse::Character(1, kEsc, 0);
      Parse inner = AfterEsc(at + 1);
      if (inner.length == 0) return inner;
      inner.length += 1;
      inner.modifiers |= kAlt;
      return inner;
    }
    if (c >= 0x80) {
      // Alt with a character beyond ASCII: no key. Bytes that are no character: Esc, and
      // the byte is read on its own.
      const Parse ch = NonAscii(at + 1);
      if (ch.length == 0) return ch;
      if (ch.kind != Parse::Kind::kCharacter || ch.modifiers != 0) {
        return Parse::Character(1, kEsc, 0);
      }
      return Parse::None(1 + ch.length);
    }
    return Parse::Character(2, c, kAlt);
  }

  // 9Bh or 8Fh at `at`: ESC with the meta bit before [ or O is Alt with the sequence that
  // follows; otherwise the eight-bit CSI or SS3.
  Parse C1(size_t at) const {
    const unsigned char b = Byte(at);
    if (b == kC1Csi && Has(at + 1) && (Byte(at + 1) == '[' || Byte(at + 1) == 'O')) {
      Parse inner = AfterEsc(at);  // the same bytes as ESC [ or ESC O from here on
      if (inner.length == 0) return inner;
      inner.modifiers |= kAlt;
      return inner;
    }
    if (!Has(at + 1)) return more_ ? Parse::NeedMore() : Parse::Character(1, b & 0x7F, kAlt);
    Parse p = b == kC1Csi ? Csi(at + 1) : Ss3(at + 1);
    if (p.kind == Parse::Kind::kNoBody) return Parse::Character(1, b & 0x7F, kAlt);
    if (p.length == 0) return more_ ? p : Parse::None(in_.size() - at);
    p.length += 1;
    return p;
  }

  // A byte 80h-FFh at `at`: a UTF-8 character, or the meta bit on the byte's ASCII half.
  Parse NonAscii(size_t at) const {
    const unsigned char b = Byte(at);
    int length = 0;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      cp = b & 0x07;
    }
    bool utf8 = length > 0;
    for (int i = 1; utf8 && i < length; ++i) {
      if (!Has(at + i)) {
        if (more_) return Parse::NeedMore();
        utf8 = false;
        break;
      }
      const unsigned char cont = Byte(at + i);
      if ((cont & 0xC0) != 0x80) {
        utf8 = false;
        break;
      }
      cp = (cp << 6) | (cont & 0x3F);
    }
    if (utf8) {
      const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
      const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
      if (!overlong && !surrogate && cp <= 0x10FFFF) {
        return Parse::Character(static_cast<size_t>(length), cp, 0);
      }
    }
    return Parse::Character(1, b & 0x7F, kAlt);
  }

  // The Linux console's F1-F5, CSI [ A to CSI [ E, from `at` (the second "[").
  Parse LinuxConsoleFunction(size_t at) const {
    if (!Has(at + 1)) return Parse::NeedMore();
    const unsigned char f = Byte(at + 1);
    if (f >= 'A' && f <= 'E') return Parse::Function(2, f - 'A' + 1, 0);
    if (f < 0x20 || f > 0x7E) return Parse::None(1);
    return Parse::None(2);
  }

  // The body of a CSI sequence from `at` (after ESC [).
  Parse Csi(size_t at) const {
    if (!Has(at)) return Parse::NeedMore();
    if (Byte(at) == '[') return LinuxConsoleFunction(at);
    // Bytes beyond the longest sequence are garbage, dropped in pieces of that length however
    // they arrive.
    const size_t limit = at + kLongestSequence;
    size_t p = at;
    while (Has(p) && p < limit && Byte(p) >= 0x30 && Byte(p) <= 0x3F) ++p;
    const std::string_view parameters = in_.substr(at, p - at);
    // rxvt ends modified keys with $ (Shift), which is an intermediate byte elsewhere.
    if (Has(p) && p < limit && Byte(p) == '$' && !parameters.empty()) {
      return Tilde(parameters, '$', p + 1 - at);
    }
    const size_t intermediates = p;
    while (Has(p) && p < limit && Byte(p) >= 0x20 && Byte(p) <= 0x2F) ++p;
    if (p == limit) return Parse::None(p - at);
    if (!Has(p)) return Parse::NeedMore();
    const unsigned char final = Byte(p);
    if (final < 0x40 || final > 0x7E) {
      // Broken off by a byte that belongs to no sequence: what came so far is dropped.
      if (p == at) return Parse::NoBody();
      return Parse::None(p - at);
    }
    const size_t length = p + 1 - at;
    if (p != intermediates) return Parse::None(length);
    if (!parameters.empty() && !IsDigit(parameters[0]) && parameters[0] != ';') {
      return Parse::None(length);  // a private report (mouse, and the like)
    }
    return CsiKey(parameters, final, length);
  }

  // The key of a whole CSI sequence of `length` bytes with numeric `parameters` and `final`.
  Parse CsiKey(std::string_view parameters, unsigned char final, size_t length) const {
    const std::vector<long> n = Numbers(parameters);
    const int modifiers = ModifiersOfParameter(NumberAt(n, 1, 1));
    if (const std::optional<Parse> key = CursorOrFunction(final, length, modifiers, kShift)) {
      return *key;
    }
    switch (final) {
      case 'Z':
        return Parse::Code(length, key::Extended(key::kScanShiftTab));  // Shift-Tab
      case 'u':
        return Parse::Character(length, NumberAt(n, 0, -1), modifiers);
      case '~':
      case '^':
      case '@':
        return Tilde(parameters, static_cast<char>(final), length);
      default:
        return Parse::None(length);
    }
  }

  // The final bytes CSI and SS3 share: the cursor keys, Home, End and F1 to F4 with the
  // sequence's modifiers, and rxvt's a to d, the cursor keys with `lower` (Shift after CSI,
  // Ctrl after SS3).
  static std::optional<Parse> CursorOrFunction(int final, size_t length, int modifiers, int lower) {
    switch (final) {
      case 'A':
        return Parse::Key(length, Named::kUp, modifiers);
      case 'B':
        return Parse::Key(length, Named::kDown, modifiers);
      case 'C':
        return Parse::Key(length, Named::kRight, modifiers);
      case 'D':
        return Parse::Key(length, Named::kLeft, modifiers);
      case 'H':
        return Parse::Key(length, Named::kHome, modifiers);
      case 'F':
        return Parse::Key(length, Named::kEnd, modifiers);
      case 'P':
      case 'Q':
      case 'R':
      case 'S':
        return Parse::Function(length, final - 'P' + 1, modifiers);
      case 'a':
        return Parse::Key(length, Named::kUp, lower);
      case 'b':
        return Parse::Key(length, Named::kDown, lower);
      case 'c':
        return Parse::Key(length, Named::kRight, lower);
      case 'd':
        return Parse::Key(length, Named::kLeft, lower);
      default:
        return std::nullopt;
    }
  }

  // CSI n ~ (and rxvt's n ^, n $, n @): the editing and function keys by number.
  Parse Tilde(std::string_view parameters, char final, size_t length) const {
    const std::vector<long> n = Numbers(parameters);
    int modifiers = ModifiersOfParameter(NumberAt(n, 1, 1));
    if (final == '^') modifiers |= kCtrl;
    if (final == '$') modifiers |= kShift;
    if (final == '@') modifiers |= kCtrl | kShift;
    const long number = NumberAt(n, 0, -1);
    switch (number) {
      case 1:
      case 7:
        return Parse::Key(length, Named::kHome, modifiers);
      case 2:
        return Parse::Key(length, Named::kIns, modifiers);
      case 3:
        return Parse::Key(length, Named::kDel, modifiers);
      case 4:
      case 8:
        return Parse::Key(length, Named::kEnd, modifiers);
      case 5:
        return Parse::Key(length, Named::kPgUp, modifiers);
      case 6:
        return Parse::Key(length, Named::kPgDn, modifiers);
      case 27:
        // xterm's modifyOtherKeys: CSI 27 ; m ; character ~
        return Parse::Character(length, NumberAt(n, 2, -1), modifiers);
      default:
        break;
    }
    // F1-F5 at 11-15, F6-F10 at 17-21, F11 and F12 at 23 and 24, and the F13-F20 of the
    // terminals that send Shift-F3 to Shift-F10 so at 25, 26, 28, 29 and 31-34.
    static constexpr int kFunctionAt[] = {0,  0,  0,  0, 0,  0,  0, 0,  0,  0,  0, 1,
                                          2,  3,  4,  5, 0,  6,  7, 8,  9,  10, 0, 11,
                                          12, 13, 14, 0, 15, 16, 0, 17, 18, 19, 20};
    if (number < 0 || number >= static_cast<long>(std::size(kFunctionAt))) {
      return Parse::None(length);
    }
    int f = kFunctionAt[number];
    if (f == 0) return Parse::None(length);
    if (f >= 13 || (f >= 11 && options_.shift_f_as_f11_to_f20)) {
      f -= 10;
      modifiers |= kShift;
    }
    return Parse::Function(length, f, modifiers);
  }

  // The body of an SS3 sequence from `at` (after ESC O): an optional modifier number (old
  // xterm: ESC O 5 P), then one final byte.
  Parse Ss3(size_t at) const {
    size_t p = at;
    while (Has(p) && IsDigit(Byte(p)) && p - at < 3) ++p;
    if (!Has(p)) return Parse::NeedMore();
    const unsigned char final = Byte(p);
    if (final < 0x40 || final > 0x7E) {
      if (p == at) return Parse::NoBody();
      return Parse::None(p - at);
    }
    long number = 0;
    for (size_t i = at; i < p; ++i) number = number * 10 + (Byte(i) - '0');
    const int modifiers = ModifiersOfParameter(number);
    const size_t length = p + 1 - at;
    if (const std::optional<Parse> key = CursorOrFunction(final, length, modifiers, kCtrl)) {
      return *key;
    }
    switch (final) {
      case 'M':
        return Parse::Character(length, 13, modifiers);  // keypad Enter
      case 'X':
        return Parse::Character(length, '=', modifiers);
      default:
        if (final >= 'j' && final <= 'y') {
          // The keypad in application mode: * + , - . / and the digits.
          return Parse::Character(length, "*+,-./0123456789"[final - 'j'], modifiers);
        }
        return Parse::None(length);
    }
  }

  std::string_view in_;
  bool more_;
  KeyDecoderOptions options_;
};

}  // namespace

void KeyDecoder::AddSequence(std::string_view bytes, int code) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != kEsc) return;
  const unsigned char second = static_cast<unsigned char>(bytes[1]);
  if (second == '[' || second == 'O') {
    const Parse built_in = Parser(bytes, false, options_).KeyAt(0);
    if (built_in.length == bytes.size() && built_in.code()) return;
  }
  for (auto& [taught, taught_code] : taught_) {
    if (taught == bytes) {
      taught_code = code;
      return;
    }
  }
  taught_.emplace_back(bytes, code);
}

std::optional<DecodedKey> KeyDecoder::Taught(std::string_view bytes, bool more_may_follow) const {
  std::optional<DecodedKey> best;
  bool longer = false;
  for (const auto& [taught, code] : taught_) {
    if (bytes.size() >= taught.size()) {
      if (bytes.substr(0, taught.size()) == taught && (!best || taught.size() > best->length)) {
        best = DecodedKey{taught.size(), code};
      }
    } else if (taught.substr(0, bytes.size()) == bytes) {
      longer = true;
    }
  }
  if (longer && more_may_follow) return DecodedKey{0, std::nullopt};
  return best;
}

DecodedKey KeyDecoder::Decode(std::string_view bytes, bool more_may_follow) const {
  if (bytes.empty()) return {};
  const Parse p = Parser(bytes, more_may_follow, options_).KeyAt(0);
  if (!taught_.empty() && static_cast<unsigned char>(bytes[0]) == kEsc) {
    if (std::optional<DecodedKey> taught = Taught(bytes, more_may_follow)) {
      if (taught->length == 0) return *taught;
      // A built-in sequence that is longer than the taught one and knows its key wins (the
      // taught one is then a prefix of it, such as ESC O before ESC O A).
      if (p.length <= taught->length || !p.code()) return *taught;
    }
  }
  if (p.length == 0) return {};
  return {p.length, p.code()};
}

}  // namespace tallimar
