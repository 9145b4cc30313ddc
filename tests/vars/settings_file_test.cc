/*
 * Pins the text format that FormatSettingsFile writes and ParseSettingsFile reads, from the exact
 * bytes of a good file to the exact error for a bad one. Parsing is all or nothing: a refused file
 * gives ok false, no variables and an error that starts with a line number counted from 1. The
 * size tests build their input from kMaxSettingsText and kMaxSettingsFileBytes, so they follow
 * those limits when they change.
 */
#include "vars/settings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallimar {
namespace {

// The first text holds a backslash, quotes and trailing blanks, so both escapes and the padding
// are exercised. Date() is the blank date. The seven entries give the END 7 expected below, so
// adding one changes that text too.
const std::vector<SavedVariable>& Sample() {
  static const std::vector<SavedVariable> vars = {
      {"XZDRV", std::string("C:\\TM \"LOG\"") + std::string(28, ' ')},
      {"ZCLR", std::string("Y")},
      {"ZTM", true},
      {"ZTX", false},
      {"COUNT", 12.5},
      {"WHEN", Date::FromYmd(1992, 3, 5)},
      {"NONE", Date()},
  };
  return vars;
}

TEST(SettingsFile, WritesOneReadableLinePerVariable) {
  EXPECT_EQ(FormatSettingsFile(Sample()),
            "TALLIMAR SETTINGS 1\n"
            "XZDRV C \"C:\\\\TM \\\"LOG\\\"                            \"\n"
            "ZCLR C \"Y\"\n"
            "ZTM L .T.\n"
            "ZTX L .F.\n"
            "COUNT N 12.5\n"
            "WHEN D 19920305\n"
            "NONE D BLANK\n"
            "END 7\n");
  // No variables still make a whole file: the header and a count of zero.
  EXPECT_EQ(FormatSettingsFile({}), "TALLIMAR SETTINGS 1\nEND 0\n");
}

TEST(SettingsFile, ReadsBackWhatItWrites) {
  // Bytes are appended one by one, so the NUL at the start does not end the string as it would in
  // a literal.
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  // END is a legal variable name and must not be taken for the closing line. One third compares
  // equal only if enough digits are written to give back the same double.
  const std::vector<SavedVariable> vars = {
      {"BYTES", every_byte},
      {"EMPTY", std::string()},
      {"NEG", -0.001},
      {"BIG", 1e300},
      {"THIRD", 1.0 / 3.0},
      {"END", true},
      {"_X1", Date::FromYmd(2999, 12, 31)},
  };
  const ParsedSettings parsed = ParseSettingsFile(FormatSettingsFile(vars));
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.vars, vars);
}

TEST(SettingsFile, AcceptsCrLfLinesAndLowerCaseHex) {
  const ParsedSettings parsed =
      ParseSettingsFile("TALLIMAR SETTINGS 1\r\nA C \"\\xb0\\x41\"\r\nEND 1\r\n");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // The literal is split because a C++ hex escape takes every hex digit that follows it: joined,
  // the A would become part of the escape.
  EXPECT_EQ(parsed.vars, (std::vector<SavedVariable>{{"A", std::string("\xB0"
                                                                       "A")}}));
}

TEST(SettingsFile, RefusesEveryTruncation) {
  const std::string bytes = FormatSettingsFile(Sample());
  // The longest cut lacks only the final newline, and even that is refused.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const ParsedSettings parsed = ParseSettingsFile(bytes.substr(0, n));
    EXPECT_FALSE(parsed.ok) << "cut at " << n;
    EXPECT_TRUE(parsed.vars.empty());
    EXPECT_FALSE(parsed.error.empty());
  }
}

TEST(SettingsFile, RefusesDamagedFilesAsAWhole) {
  struct Case {
    // A C string ends at its first NUL, so an input with a NUL inside cannot go in this table.
    const char* bytes;
    const char* error;
  };
  const Case cases[] = {
      {"", "line 1: not a settings file"},
      {"\x01\x02garbage\n", "line 1: not a settings file"},
      {"TALLIMAR SETTINGS 2\nEND 0\n", "line 1: not a settings file"},
      {"TALLIMAR SETTINGS 1\nZTM L .T.\n", "line 3: no END line (file cut short)"},
      {"TALLIMAR SETTINGS 1\nZTM L .T.\nEND 2\n", "line 3: variable count does not match"},
      {"TALLIMAR SETTINGS 1\nEND 0\nZTM L .T.\n", "line 2: lines after END"},
      {"TALLIMAR SETTINGS 1\nEND 00\n", "line 2: variable count does not match"},
      {"TALLIMAR SETTINGS 1\nZTM L .T.\nZTM L .F.\nEND 2\n", "line 3: name saved twice"},
      {"TALLIMAR SETTINGS 1\nztm L .T.\nEND 1\n", "line 2: bad name"},
      {"TALLIMAR SETTINGS 1\n1X L .T.\nEND 1\n", "line 2: bad name"},
      {"TALLIMAR SETTINGS 1\nZTM\nEND 1\n", "line 2: no type"},
      {"TALLIMAR SETTINGS 1\nZTM L\nEND 1\n", "line 2: no value"},
      {"TALLIMAR SETTINGS 1\nZTM X 1\nEND 1\n", "line 2: unknown type"},
      {"TALLIMAR SETTINGS 1\nZTM L .Y.\nEND 1\n", "line 2: bad logical value"},
      {"TALLIMAR SETTINGS 1\nZTM L  .T.\nEND 1\n", "line 2: bad logical value"},
      {"TALLIMAR SETTINGS 1\nN N 1.5x\nEND 1\n", "line 2: bad numeric value"},
      {"TALLIMAR SETTINGS 1\nN N \nEND 1\n", "line 2: bad numeric value"},
      {"TALLIMAR SETTINGS 1\nD D 19920230\nEND 1\n", "line 2: bad date value"},
      {"TALLIMAR SETTINGS 1\nD D 1992035\nEND 1\n", "line 2: bad date value"},
      {"TALLIMAR SETTINGS 1\nC C Y\nEND 1\n", "line 2: bad character value"},
      {"TALLIMAR SETTINGS 1\nC C \"Y\nEND 1\n", "line 2: bad character value"},
      {"TALLIMAR SETTINGS 1\nC C \"a\"b\"\nEND 1\n", "line 2: bad character value"},
      {"TALLIMAR SETTINGS 1\nC C \"a\\\"\nEND 1\n", "line 2: bad character value"},
      {"TALLIMAR SETTINGS 1\nC C \"\\x4\"\nEND 1\n", "line 2: bad character value"},
      {"TALLIMAR SETTINGS 1\nC C \"\\xZZ\"\nEND 1\n", "line 2: bad character value"},
      {"TALLIMAR SETTINGS 1\nC C \"\\n\"\nEND 1\n", "line 2: bad character value"},
      {"TALLIMAR SETTINGS 1\nC C \"\tx\"\nEND 1\n", "line 2: bad character value"},
      {"TALLIMAR SETTINGS 1\nC C \"\xB0\"\nEND 1\n", "line 2: bad character value"},
  };
  for (const auto& c : cases) {
    const ParsedSettings parsed = ParseSettingsFile(c.bytes);
    EXPECT_FALSE(parsed.ok) << c.bytes;
    EXPECT_TRUE(parsed.vars.empty()) << c.bytes;
    EXPECT_EQ(parsed.error, c.error) << c.bytes;
  }
}

// A text holds at most kMaxSettingsText bytes, counted after its escapes are read.
TEST(SettingsFile, ATextHoldsUpToItsLimit) {
  // One plain byte and one that must be escaped: the second takes more room in the file, yet the
  // same number of them must fit.
  for (const char byte : {'x', '\xB0'}) {
    const std::string longest(kMaxSettingsText, byte);
    const ParsedSettings parsed = ParseSettingsFile(FormatSettingsFile({{"XZDRV", longest}}));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.vars, (std::vector<SavedVariable>{{"XZDRV", longest}}));
    // One byte over the limit can still be formatted; it is the parser that refuses it.
    const ParsedSettings longer =
        ParseSettingsFile(FormatSettingsFile({{"XZDRV", longest + byte}}));
    EXPECT_FALSE(longer.ok);
    EXPECT_EQ(longer.error, "line 2: bad character value");
  }
}

TEST(SettingsFile, RefusesAFileLargerThanASettingsFileCanBe) {
  std::string bytes = "TALLIMAR SETTINGS 1\nA C \"";
  bytes += std::string(kMaxSettingsFileBytes, 'x');
  bytes += "\"\nEND 1\n";
  const ParsedSettings parsed = ParseSettingsFile(bytes);
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.error, "line 1: file too large");
}

}  // namespace
}  // namespace tallimar
