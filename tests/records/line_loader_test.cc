/*
 * Checks how text is split into lines: CR, LF or CR LF ends a line, NUL bytes are dropped, Ctrl-Z
 * ends the text, and lines are cut at a width. One table of cases goes both to SplitLines as whole
 * texts and to a LineSplitter, which is fed blocks and then finished. Random texts are compared
 * with LinesByteByByte as the reference.
 */
#include "records/line_loader.h"

#include <gtest/gtest.h>

#include <random>

#include "support/line_rules.h"

namespace tallimar {
namespace {

using Lines = std::vector<std::string>;

struct Case {
  const char* name;
  std::string text;
  Lines lines;
};

std::string Bytes(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

// A literal converted to string_view stops at its first NUL, so this byte is made by count.
const std::string kNul(1, '\0');

// Expected lines assume a width of 10. One LF belongs to the CR before it, even past a NUL; a
// second LF ends an empty line.
std::vector<Case> Cases() {
  return {
      {"empty file", "", {}},
      {"CR LF ends", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR alone ends", "one\rtwo\r", {"one", "two"}},
      {"last line without CR", "one\r\ntwo", {"one", "two"}},
      {"empty line is a blank record", "one\r\n\r\ntwo\r\n", {"one", "", "two"}},
      {"lone CR", "\r", {""}},
      {"LF alone ends a line", "ab\ncd\nef\n", {"ab", "cd", "ef"}},
      {"LF alone: an empty line is a blank record", "ab\n\ncd\n", {"ab", "", "cd"}},
      {"lone LF", "\n", {""}},
      {"CR LF, CR and LF mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"LF after CR LF is an empty line", "a\r\n\nb\r\n", {"a", "", "b"}},
      {"NUL between CR and LF", Bytes({"a\r", kNul, "\nb\r\n"}), {"a", "b"}},
      {"LF ends a cut line", "0123456789ABC\nnext\n", {"0123456789", "next"}},
      {"NUL takes no column", Bytes({"a", kNul, "b\r", kNul, "\r\n"}), {"ab", ""}},
      {"Ctrl-Z ends the text", "one\r\ntwo\r\n\x1Athree\r\n", {"one", "two"}},
      {"Ctrl-Z ends a started line", "one\r\ntw\x1Ao\r\n", {"one", "tw"}},
      {"only NUL and LF before Ctrl-Z", Bytes({"one\r", kNul, "\n\x1A"}), {"one"}},
      {"line cut at the width", "0123456789ABC\r\nnext\r\n", {"0123456789", "next"}},
      {"cut line does not carry over", "0123456789ABC\x1A", {"0123456789"}},
      {"TAB and control bytes kept", "a\tb\x01\x7F\xFF\r\n", {"a\tb\x01\x7F\xFF"}},
      {"final CR LF adds no record", "x\r\n", {"x"}},
      {"two CR LF add one blank", "x\r\n\r\n", {"x", ""}},
  };
}

TEST(LineSplitter, AppliesTheLineRules) {
  for (const Case& c : Cases()) EXPECT_EQ(SplitLines(c.text, 10), c.lines) << c.name;
}

// The result must not depend on where the blocks of a read end.
TEST(LineSplitter, GivesTheSameLinesForEverySplitIntoBlocks) {
  for (const Case& c : Cases()) {
    // With both cuts at 4, "one\r\ntwo\r\n" arrives as "one\r", nothing, "\ntwo\r\n": a CR
    // forgotten over the empty block would add a blank line.
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      for (size_t cut2 = cut; cut2 <= c.text.size(); ++cut2) {
        Lines got;
        LineSplitter splitter(10);
        auto emit = [&got](std::string_view line) { got.emplace_back(line); };
        std::string_view all(c.text);
        // A false from Feed skips the later blocks and the first Finish, which leaves the one
        // below as the only end.
        if (splitter.Feed(all.substr(0, cut), emit) &&
            splitter.Feed(all.substr(cut, cut2 - cut), emit) &&
            splitter.Feed(all.substr(cut2), emit)) {
          splitter.Finish(emit);
        }
        splitter.Finish(emit);  // a second end changes nothing
        EXPECT_EQ(got, c.lines) << c.name << " cut at " << cut << "," << cut2;
      }
    }
  }
}

TEST(LineSplitter, AgreesWithTheRulesByteByByteOnRandomText) {
  std::mt19937 rng(1);
  // Drawn from here, Ctrl-Z would cut many texts short, so it is added separately below; its
  // neighbours 0x19 and 0x1B must pass as plain bytes.
  const char alphabet[] = {'a',    'b',    ' ',  '\t', '\x01', '\x19', '\x1B', '\x7F',
                           '\xFF', '\x80', '\0', '\n', '\r',   '\r',   '\n'};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    size_t n = rng() % 300;
    for (size_t i = 0; i < n; ++i) {
      // Mostly plain bytes, so the word-at-a-time scan has long runs to skip.
      text.push_back(rng() % 8 ? static_cast<char>('A' + rng() % 26) : alphabet[rng() % 15]);
    }
    // The + 1 allows a Ctrl-Z at the very end and avoids a modulus of zero on empty text.
    if (rng() % 4 == 0) text.insert(rng() % (text.size() + 1), 1, '\x1A');
    size_t width = 1 + rng() % 60;
    ASSERT_EQ(SplitLines(text, width), testing::LinesByteByByte(text, width)) << "round " << round;
  }
}

TEST(LineSplitter, CrLfAndCrAloneLoadTheSameRecords) {
  EXPECT_EQ(SplitLines("a b\r\n\r\nc\r\n", 254), SplitLines("a b\r\rc\r", 254));
}

}  // namespace
}  // namespace tallimar
