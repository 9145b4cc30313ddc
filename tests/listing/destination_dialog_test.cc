#include "listing/destination_dialog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "listing_fixture.h"
#include "base/keys.h"
#include "support/screen_expect.h"
#include "support/text.h"

namespace tallimar {
namespace {

using testing::ListingFixture;
using testing::TextAt;

struct DialogCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // present before the dialog
  const char* keys;
  int PRNTR;
  std::string FILNME;  // compared when PRNTR is 3
  int last_key;
  int notices = 0;  // invalid-character notices shown
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// A notice takes the key that follows the refused text ({F2} below) and drops it.
const DialogCase kDialogCases[] = {
    {"ScreenByEnter", {}, "{Enter}", 1, "", key::kEnter},
    {"ScreenByHotKey", {}, "s", 1, "", 's'},
    {"PrinterByHotKey", {}, "p", 2, "", 'p'},
    {"PrinterByArrow", {}, "{Down}{Enter}", 2, "", key::kEnter},
    {"EscOnSendTo", {}, "{Esc}", 1, "", key::kEsc},
    {"EscOnSendToAfterMoving", {}, "{Down}{Down}{Esc}", 1, "", key::kEsc},
    {"NameAndExtensionUpperCased", {}, "freport{Enter}lst{Enter}", 3, "REPORT.LST", key::kEnter},
    {"EmptyExtensionEndsInDot", {}, "freport{Enter}{Enter}", 3, "REPORT.", key::kEnter},
    {"FullFields", {}, "fabcdefgh{Enter}xyz{Enter}", 3, "ABCDEFGH.XYZ", key::kEnter},
    {"OuterBlanksKeptInFront",
     {},
     "f{Space}{Space}ab{Enter}{Space}x{Enter}",
     3,
     "  AB. X",
     key::kEnter},
    {"DashUnderscoreParenthesesAccepted", {}, "fa-b_c(){Enter}{Enter}", 3, "A-B_C().", key::kEnter},
    {"CharactersAbove127Accepted",
     {},
     "f{Key:130}{Key:154}{Enter}{Enter}",
     3,
     "\x82\x9A.",
     key::kEnter},
    {"InnerBlankRefused",
     {},
     "fmy file{Enter}{F2}{Home}{Ctrl-Y}myfile{Enter}{Enter}",
     3,
     "MYFILE.",
     key::kEnter,
     1},
    {"DotInNameRefused",
     {},
     "fa.b{Enter}{F2}{Home}{Ctrl-Y}ab{Enter}{Enter}",
     3,
     "AB.",
     key::kEnter,
     1},
    {"DotInExtensionRefused",
     {},
     "fab{Enter}t.t{Enter}{F2}{Home}{Ctrl-Y}txt{Enter}",
     3,
     "AB.TXT",
     key::kEnter,
     1},
    {"AmpersandRefused",
     {},
     "fa&b{Enter}{F2}{Home}{Ctrl-Y}ab{Enter}{Enter}",
     3,
     "AB.",
     key::kEnter,
     1},
    {"TildeRefusedTwice",
     {},
     "f~{Enter}{F2}{Down}{F2}{Home}{Ctrl-Y}ok{Enter}{Enter}",
     3,
     "OK.",
     key::kEnter,
     2},
    {"RefusedExtensionLeftByUp",
     {},
     "fab{Enter}x*{Up}{F2}{Home}{Ctrl-Y}{Enter}",
     3,
     "AB.",
     key::kEnter,
     1},
    {"EmptyNameSendToScreen", {}, "f{Enter}{Enter}s", 1, "", 's'},
    {"EmptyNameSendToScreenByArrow", {}, "f{Enter}{Enter}{Down}{Enter}", 1, "", key::kEnter},
    {"EmptyNameReEnterKeepsTheExtension",
     {},
     "f{Enter}lst{Enter}{Enter}report{Enter}{Enter}",
     3,
     "REPORT.LST",
     key::kEnter},
    {"EmptyNameEscActsAsReEnter",
     {},
     "f{Enter}{Enter}{Esc}report{Enter}{Enter}",
     3,
     "REPORT.",
     key::kEnter},
    {"ExistingOverwrite", {{"OLD.TXT", "old"}}, "fold{Enter}txt{Enter}o", 3, "OLD.TXT", 'o'},
    {"ExistingOverwriteByArrow",
     {{"OLD.TXT", "old"}},
     "fold{Enter}txt{Enter}{Down}{Enter}",
     3,
     "OLD.TXT",
     key::kEnter},
    {"ExistingSendToPrinter", {{"OLD.TXT", "old"}}, "fold{Enter}txt{Enter}s", 2, "", 's'},
    {"ExistingReEnterThenNewName",
     {{"OLD.TXT", "old"}},
     "fold{Enter}txt{Enter}{Enter}new{Enter}{Enter}",
     3,
     "NEW.TXT",
     key::kEnter},
    {"ExistingEscActsAsReEnter",
     {{"OLD.TXT", "old"}},
     "fold{Enter}txt{Enter}{Esc}new{Enter}{Enter}",
     3,
     "NEW.TXT",
     key::kEnter},
    {"ExistingReEnterSameNameAsksAgain",
     {{"OLD.TXT", "old"}},
     "fold{Enter}txt{Enter}r{Enter}{Enter}o",
     3,
     "OLD.TXT",
     'o'},
    {"ExistingInOtherLetterCase", {{"old.txt", "old"}}, "fold{Enter}txt{Enter}s", 2, "", 's'},
    {"ExistingWithoutExtension", {{"REPORT", "old"}}, "freport{Enter}{Enter}o", 3, "REPORT.", 'o'},
    {"WithoutExtensionIsNotTheNameWithOne",
     {{"REPORT.TXT", "old"}},
     "freport{Enter}{Enter}",
     3,
     "REPORT.",
     key::kEnter},
    {"EscInExtensionNoSuchFile", {}, "fabc{Enter}{Esc}", 3, "ABC.", key::kEsc},
    {"EscInExtensionRestoresIt", {}, "fabc{Enter}lst{Esc}", 3, "ABC.", key::kEsc},
    {"EscInExtensionExistingFileAsks", {{"ABC", "old"}}, "fabc{Enter}{Esc}s", 2, "", 's'},
    {"EscInNameOnFirstPassGivesEmptyName", {}, "fabc{Esc}s", 1, "", 's'},
    {"OwnFileLeftByEscCancels",
     {{"FLDWN.SID", "table"}},
     "ffldwn{Enter}sid{Up}{Esc}",
     1,
     "",
     key::kEsc},
    {"EscInNameOnLaterPassKeepsEarlierName",
     {{"ABC.TXT", "old"}},
     "fabc{Enter}txt{Enter}rxyz{Esc}o",
     3,
     "ABC.TXT",
     'o'},
};

class DestinationDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(DestinationDialog, AnswersThroughItsTwoArguments) {
  const DialogCase& c = GetParam();
  ListingFixture f;
  for (const auto& [name, bytes] : c.files) f.dir_.Write(name, bytes);
  f.hp_.Type(c.keys);
  int PRNTR = 1;
  std::string FILNME;
  SIPRNT(f.session_, PRNTR, FILNME);
  EXPECT_EQ(PRNTR, c.PRNTR);
  if (c.PRNTR == 3) {
    EXPECT_EQ(FILNME, c.FILNME);
  }
  EXPECT_EQ(f.hp_.keyboard().last_key(), c.last_key);
  EXPECT_EQ(f.Notices(), c.notices);
  EXPECT_EQ(f.hp_.keys().remaining(), 0u) << "keys left over";
  // The dialog never touches a file.
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(f.dir_.Read(name), bytes) << name;
  EXPECT_FALSE(f.dir_.Exists("REPORT.LST"));
}

INSTANTIATE_TEST_SUITE_P(Keys, DestinationDialog, ::testing::ValuesIn(kDialogCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every character from 32 to 255 once, alone and inside a text: exactly the 27 are refused, and
// each refusal shows the notice.
TEST(BadCharacter, RefusesExactlyTheTwentySevenAndInnerBlanks) {
  ListingFixture f;
  const std::string refused = "/.,<>?'\";:[]{}\\=+|*&^%$#@!~";
  ASSERT_EQ(refused.size(), 27u);
  int expected_notices = 0;
  for (int code = 32; code <= 255; ++code) {
    const char ch = static_cast<char>(code);
    const bool bad = refused.find(ch) != std::string::npos;
    const bool bad_inside = bad || ch == ' ';  // a blank inside the text is refused too
    expected_notices += bad + bad_inside;
    EXPECT_EQ(BADCHR(f.session_, std::string(1, ch) + "       "), bad) << code;
    EXPECT_EQ(BADCHR(f.session_, "A" + std::string(1, ch) + "B"), bad_inside) << code;
  }
  struct {
    std::string z;
    bool bad;
  } blanks[] = {
      {"        ", false}, {"  AB    ", false}, {"AB      ", false}, {"      AB", false},
      {"A B     ", true},  {" A  B   ", true},  {"   ", false},      {"A B", true},
  };
  for (const auto& b : blanks) {
    EXPECT_EQ(BADCHR(f.session_, b.z), b.bad) << "'" << b.z << "'";
    expected_notices += b.bad;
  }
  EXPECT_EQ(f.Notices(), expected_notices);
}

// The notice of a refusal: the message box at row 12 in ERRCOLOR with its three tones, gone
// again afterwards.
TEST(BadCharacter, ShowsTheErrorNoticeAndRestoresTheScreen) {
  ListingFixture f;
  const Screen::Image before = f.hp_.screen().Save();
  f.hp_.Type("{F2}");
  EXPECT_TRUE(BADCHR(f.session_, "A;      "));
  ASSERT_EQ(f.shots_.size(), 1u);
  const Screen shown = f.shots_[0].AsScreen();
  EXPECT_TRUE(TextAt(shown, 13, 26, " ERROR! Invalid Character. ", f.session_.colours.ERRCOLOR,
                     ColourEntry::kStandard));
  EXPECT_TRUE(TextAt(shown, 12, 23, "╔"));
  EXPECT_EQ(f.hp_.tones().Frequencies(), (std::vector<double>{1000, 750, 900}));
  EXPECT_EQ(f.hp_.screen().Save(), before);
  EXPECT_EQ(f.hp_.keys().remaining(), 0u);
}

TEST(DestinationDialogScreens, SendToMenuOnTheTitleBox) {
  ListingFixture f;
  f.hp_.Type("{Esc}");
  int PRNTR = 1;
  std::string FILNME;
  SIPRNT(f.session_, PRNTR, FILNME);
  ASSERT_EQ(f.shots_.size(), 1u);
  const Screen s = f.shots_[0].AsScreen();
  const std::string& sel = f.session_.colours.SELCOLOR;
  using E = ColourEntry;
  EXPECT_TRUE(TextAt(s, 2, 21, "      List Download/Upload Menu      ", sel, E::kStandard));
  EXPECT_TRUE(TextAt(s, 1, 20, "╔═"));
  EXPECT_TRUE(TextAt(s, 8, 34, "┌──────────┐", sel, E::kStandard));
  EXPECT_TRUE(TextAt(s, 9, 34, "│ Send to: │", sel, E::kStandard));
  EXPECT_TRUE(TextAt(s, 10, 34, "├──────────┤", sel, E::kStandard));
  EXPECT_TRUE(TextAt(s, 11, 35, "  Screen  ", sel, E::kEnhanced));
  EXPECT_TRUE(TextAt(s, 12, 35, "  Printer ", sel, E::kStandard));
  EXPECT_TRUE(TextAt(s, 13, 35, "   File   ", sel, E::kStandard));
  EXPECT_TRUE(TextAt(s, 14, 34, "└──────────┘", sel, E::kStandard));
  EXPECT_TRUE(TextAt(s, 18, 31, " Enter Selection: ", sel, E::kStandard));
  EXPECT_TRUE(TextAt(s, 17, 30, "╔"));
  // The background shows around the boxes.
  EXPECT_TRUE(TextAt(s, 10, 33, "░", f.session_.colours.MENUCOLOR, E::kStandard));
  EXPECT_TRUE(TextAt(s, 24, 0, "░░░░"));
}

TEST(DestinationDialogScreens, FileNameEntryAndItsTwoMenus) {
  ListingFixture f;
  f.dir_.Write("OLD.TXT", "old");
  // Waits: 0 Send-to; 1 name; 2 extension; 3 empty-name menu; 4-7 name (o, l, d, Enter); 8-11
  // extension (t, x, t, Enter); 12 file-exists menu.
  f.hp_.Type("f{Enter}{Enter}{Enter}old{Enter}txt{Enter}o");
  int PRNTR = 1;
  std::string FILNME;
  SIPRNT(f.session_, PRNTR, FILNME);
  ASSERT_EQ(f.shots_.size(), 13u);
  using E = ColourEntry;
  const std::string& edit = f.session_.colours.EDITCOLOR;
  const std::string& sel = f.session_.colours.SELCOLOR;

  const Screen entry = f.shots_[1].AsScreen();
  EXPECT_TRUE(TextAt(entry, 11, 3, "┌─", edit, E::kStandard));
  EXPECT_TRUE(TextAt(entry, 13, 76, "┘", edit, E::kStandard));
  EXPECT_TRUE(TextAt(entry, 12, 5, "Enter Filename to Write Report to:", edit, E::kStandard));
  EXPECT_TRUE(TextAt(entry, 12, 40, "        ", edit, E::kEnhanced));
  EXPECT_TRUE(TextAt(entry, 12, 48, ".", edit, E::kStandard));
  EXPECT_TRUE(TextAt(entry, 12, 49, "   ", edit, E::kUnselected));
  EXPECT_TRUE(TextAt(entry, 9, 34, "░"));  // the Send-to menu is gone, the title box stays
  EXPECT_TRUE(TextAt(entry, 2, 21, "      List Download/Upload Menu      "));
  EXPECT_TRUE(f.shots_[1].cursor_visible);

  const Screen empty = f.shots_[3].AsScreen();
  EXPECT_TRUE(TextAt(empty, 16, 29, "┌────", sel, E::kStandard));
  EXPECT_TRUE(TextAt(empty, 17, 30, "      Re-enter      ", sel, E::kEnhanced));
  EXPECT_TRUE(TextAt(empty, 18, 30, "   Send to Screen   ", sel, E::kStandard));
  EXPECT_TRUE(TextAt(empty, 19, 50, "┘", sel, E::kStandard));

  const Screen typed = f.shots_[10].AsScreen();  // "OLD", then "TX" typed in lower case
  EXPECT_TRUE(TextAt(typed, 12, 40, "OLD     ", edit, E::kUnselected));
  EXPECT_TRUE(TextAt(typed, 12, 49, "TX ", edit, E::kEnhanced));
  EXPECT_TRUE(TextAt(typed, 17, 30, "░"));  // each pass starts from the title box alone

  const Screen exists = f.shots_[12].AsScreen();
  EXPECT_TRUE(TextAt(exists, 16, 25, "┌", sel, E::kStandard));
  EXPECT_TRUE(TextAt(exists, 22, 53, "┘", sel, E::kStandard));
  EXPECT_TRUE(TextAt(exists, 17, 27, "This File Already Exists!", sel, E::kStandard));
  EXPECT_TRUE(TextAt(exists, 19, 31, "     Re-enter    ", sel, E::kEnhanced));
  EXPECT_TRUE(TextAt(exists, 20, 31, "    Overwrite    ", sel, E::kStandard));
  EXPECT_TRUE(TextAt(exists, 21, 31, " Send to Printer ", sel, E::kStandard));
  EXPECT_EQ(PRNTR, 3);
  EXPECT_EQ(FILNME, "OLD.TXT");
}

// The upper-case text of a field as the dialog shows it: `typed` blank-filled to `width`.
std::string Shown(std::string typed, size_t width) {
  for (char& ch : typed) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return testing::Fit(typed, width);
}

// The settings of the communication program: exactly one of ZTM, ZTX, ZQ true.
void ChooseProgram(Memvars& vars, const char* chosen) {
  for (const char* flag : {"ZTM", "ZTX", "ZQ"}) vars.Set(flag, std::string(flag) == chosen);
}

// A name of one of the program's own files is never a report file: the notice, then the entry
// with the name as typed, and the file untouched whether it exists or not. The logs and archives
// of all three programs count, whichever is chosen and wherever the log directory is (it may be
// the data directory now or after the next Setup), and so does the printer file.
TEST(DestinationDialog, RefusesTheProgramsOwnFilesAndGivesTheEntryBackAsTyped) {
  struct Case {
    const char* name;       // as typed
    const char* ext;        // as typed
    const char* on_disk;    // a file of that name present before the dialog, or null
    const char* own;        // the program's name for it, as the notice shows it
    const char* chosen = "ZTM";
    bool log_here = false;  // the log directory is the data directory
  };
  const Case cases[] = {
      {"fldwn", "sid", "FLDWN.SID", "FLDWN.SID"}, {"fldwn", "six", "FLDWN.SIX", "FLDWN.SIX"},
      {"fldwn", "dbf", "FLDWN.DBF", "FLDWN.DBF"}, {"bbupdte", "dbf", "BBUPDTE.DBF", "BBUPDTE.DBF"},
      {"setup", "sim", "setup.sim", "SETUP.SIM"},  // in another letter case on disk
      {"mdrv", "sim", nullptr, "MDRV.SIM"},        // refused whether it exists or not
      {"update", "jnl", nullptr, "UPDATE.JNL"},
      {"printer", "prn", "printer.prn", "PRINTER.PRN"},
      {"tm", "use", "TM.USE", "TM.USE", "ZTM", true},
      {"tm", "old", nullptr, "TM.OLD", "ZTM", true},
      {"tm", "use", nullptr, "TM.USE", "ZTM", false},
      {"tm", "old", "TM.OLD", "TM.OLD", "ZTX", false},
      {"telix", "use", "TELIX.USE", "TELIX.USE", "ZTM", true},
      {"telix", "old", nullptr, "TELIX.OLD", "ZQ", false},
      {"qmodem", "log", "QMODEM.LOG", "QMODEM.LOG", "ZTX", true},
      {"qmodem", "old", nullptr, "QMODEM.OLD", "ZQ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.own) + " with " + c.chosen + (c.log_here ? ", logs here" : ""));
    ListingFixture f;
    ChooseProgram(f.hp_.platform().vars(), c.chosen);
    f.session_.DRV = c.log_here ? f.dir_.path().string() + "\\" : "C:\\TM\\";
    if (c.on_disk != nullptr) f.dir_.Write(c.on_disk, "the program's own bytes");
    // The name, the notice (which takes the {F2}), the entry again: a new name.
    f.hp_.Type(std::string("f") + c.name + "{Enter}" + c.ext +
               "{Enter}{F2}{Home}{Ctrl-Y}report{Enter}{Ctrl-Y}txt{Enter}");
    int PRNTR = 1;
    std::string FILNME;
    SIPRNT(f.session_, PRNTR, FILNME);
    EXPECT_EQ(PRNTR, 3);
    EXPECT_EQ(FILNME, "REPORT.TXT");
    EXPECT_EQ(f.Notices(), 1);
    EXPECT_EQ(f.hp_.keys().remaining(), 0u);
    const std::string notice = std::string(" ERROR! ") + c.own + " Is Used by the Program. ";
    size_t at = 0;
    while (at < f.shots_.size() && f.shots_[at].Row(13).find(notice) == std::string::npos) ++at;
    ASSERT_LT(at + 1, f.shots_.size()) << "no notice, or no entry after it";
    // The entry that follows the notice shows the name and the extension as they were typed.
    EXPECT_EQ(f.shots_[at + 1].Row(12, 40, 8), Shown(c.name, 8));
    EXPECT_EQ(f.shots_[at + 1].Row(12, 49, 3), Shown(c.ext, 3));
    if (c.on_disk != nullptr) {
      EXPECT_EQ(f.dir_.Read(c.on_disk), "the program's own bytes");
    }
  }
}

// Names near the program's own are report names like any other.
TEST(DestinationDialog, NamesBesideTheProgramsOwnAreReportNames) {
  for (const char* typed : {"tm{Enter}log{Enter}", "telix{Enter}{Enter}", "printer{Enter}txt{Enter}",
                            "fldwn{Enter}{Enter}", "qmodem{Enter}use{Enter}"}) {
    SCOPED_TRACE(typed);
    ListingFixture f;
    ChooseProgram(f.hp_.platform().vars(), "ZTM");
    f.session_.DRV = f.dir_.path().string() + "\\";
    f.hp_.Type(std::string("f") + typed);
    int PRNTR = 1;
    std::string FILNME;
    SIPRNT(f.session_, PRNTR, FILNME);
    EXPECT_EQ(PRNTR, 3);
    EXPECT_EQ(f.Notices(), 0);
    EXPECT_EQ(f.hp_.keys().remaining(), 0u);
  }
}

}  // namespace
}  // namespace tallimar
