#include "listing/browse.h"

#include "base/ascii_case.h"
#include "widgets/field_entry.h"
#include "base/keys.h"
#include "platform/platform.h"
#include "screen/shadow.h"

namespace tallimar {
namespace {

constexpr int kPageRows = 20;  // TL

class Browse {
 public:
  explicit Browse(Session& s) : s_(s), p_(s.platform), screen_(s.screen()), store_(p_.store()) {}

  void Run();

 private:
  void DrawHeadings();
  void KeyHelp();
  void RPTPAINT();
  void Locate();
  void Beep() { p_.Tone(1000, 1); }
  // One key of the browse; false for Esc, which ends it.
  bool Act(int key);
  // Up and PgUp: `n` transfers back from the page's first one; a move into the beginning of the
  // table beeps and realigns the page on the first transfer.
  void BackFromPageStart(int n) {
    store_.Goto(HSTART);
    if (store_.Bof()) {
      Beep();
      ZJT = 1;
      return;
    }
    store_.Skip(-n);
    REPAINT = true;
    if (store_.Bof()) {
      Beep();
      store_.GoTop();
      ZJT = 1;
    }
  }
  // Down: the page one transfer on; at the end of the table it beeps and stays on the last.
  void ForwardFromPageStart() {
    store_.Goto(HSTART);
    if (store_.Eof()) {
      Beep();
      ZJT = 6;
      return;
    }
    store_.Skip(1);
    REPAINT = true;
    if (store_.Eof()) {
      store_.GoBottom();
      Beep();
      ZJT = 6;
    }
  }
  // PgDn: the page after this one starts where the painter stopped.
  void NextPage() {
    if (store_.Eof()) {
      Beep();
      ZJT = 6;
    } else {
      REPAINT = true;
    }
  }
  // Home: the first transfer's page, unless the page is already there.
  void FirstPage() {
    if (store_.Bof()) {
      Beep();
      return;
    }
    store_.GoTop();
    REPAINT = true;
  }
  // End: a page that starts four transfers before the last.
  void LastPage() {
    if (store_.Eof()) {
      Beep();
      return;
    }
    store_.GoBottom();
    store_.Skip(-4);
    REPAINT = true;
  }

  Session& s_;
  Platform& p_;
  Screen& screen_;
  RecordStore& store_;
  // Record number of the page's first transfer.
  uint32_t HSTART = 0;
  bool REPAINT = true;
  // The last key read, overwritten with 1 at the table's beginning or 6 at its end to choose the
  // help line.
  int ZJT = 1;
};

void Browse::KeyHelp() {
  screen_.SetColour(s_.colours.ERRCOLOR);
  screen_.Blank(24, 0, 24, 79);
  std::string text;
  if (store_.Bof() || ZJT == 1) {
    text = " \x19, Pg Dn, End   F10 - Locate";
  } else if (store_.Eof() || ZJT == 6) {
    text = " \x18, Pg Up, Home   F10 - Locate";
  } else {
    text = " \x18, \x19, Pg Up, Pg Dn, Home,End   F10 - Locate";
  }
  // Centred by length: the 29 characters of the top-of-table text start at column 25.
  screen_.Write(24, (80 - static_cast<int>(text.size())) / 2, text);
  screen_.SetColour(s_.colours.EDITCOLOR);
}

void Browse::RPTPAINT() {
  ProcScope scope(p_.failures(), "RPTPAINT");
  int ZLINE = 1;
  // Taken before the loop, which moves the record; rows 3 to 22 are then filled, fewer when the
  // table ends first.
  HSTART = store_.RecNo();
  screen_.Blank(3, 0, 23, 79);
  const int TL = kPageRows;
  while (ZLINE <= TL && !store_.Eof()) {
    screen_.Write(ZLINE + 2, 2, BrowseRow(ReadTransfer(store_)));
    ++ZLINE;
    store_.Skip(1);
  }
}

void Browse::Locate() {
  screen_.ShowCursor();
  std::string MFIND(30, ' ');
  const Screen::Region LSCRN = screen_.SaveRegion(10, 21, 16, 58);
  const std::string kept = screen_.SetColour(s_.colours.SELCOLOR);
  SHADEBOX(s_, 11, 23, 14, 56, 1, s_.colours.SELCOLOR);
  screen_.Write(12, 25, "   Enter BBS name to Locate   ");
  FieldEntry fields(p_);
  fields.Get(13, 25, MFIND);
  fields.Read();
  fields.Clear();
  MFIND = AsciiUpper(MFIND);
  store_.Seek(MFIND, /*soft=*/false);
  // Without an exact match, the soft seek settles for the next key in order.
  if (store_.Eof()) store_.Seek(MFIND, /*soft=*/true);
  REPAINT = true;
  screen_.SetColour(kept);
  screen_.RestoreRegion(LSCRN);
  screen_.HideCursor();
}

// The screen cleared in EDITCOLOR (current on entry) and the column headings on rows 1 and 2.
void Browse::DrawHeadings() {
  screen_.Clear();
  screen_.SetColour(s_.colours.SELCOLOR);
  screen_.Write(1, 0,
                "  BBS Name                        Date     Time     Uploads      Downloads     ");
  screen_.Write(2, 0, "  " + std::string(75, '=') + "  ");
  screen_.SetColour(s_.colours.EDITCOLOR);
}

bool Browse::Act(int key) {
  switch (key) {
    case key::kUp:
      BackFromPageStart(1);
      break;
    case key::kDown:
      ForwardFromPageStart();
      break;
    case key::kPgUp:
      BackFromPageStart(kPageRows);
      break;
    case key::kPgDn:
      NextPage();
      break;
    case key::kHome:
      FirstPage();
      break;
    case key::kEnd:
      LastPage();
      break;
    case key::kEnter:
      break;
    case key::F(10):
      Locate();
      break;
    case key::kEsc:
      return false;
    default:
      Beep();
      break;
  }
  return true;
}

void Browse::Run() {
  store_.GoTop();
  if (store_.Eof()) return;
  const Screen::Image FNDS1 = screen_.Save();
  const std::string TOLDCOLOR = screen_.SetColour(s_.colours.EDITCOLOR);
  DrawHeadings();
  HSTART = store_.RecNo();
  ZJT = 1;
  REPAINT = true;
  screen_.HideCursor();

  do {
    KeyHelp();
    if (REPAINT) {
      HSTART = store_.RecNo();
      RPTPAINT();
      REPAINT = false;
    }
    ZJT = p_.keyboard().Wait();
  } while (Act(ZJT));
  screen_.ShowCursor();
  screen_.SetColour(TOLDCOLOR);
  screen_.Restore(FNDS1);
}

}  // namespace

// Each text is padded or cut to its width to stay under Run's heading: the file starts at offset
// 50 for an upload and 63 otherwise, which is screen column 52 or 65.
std::string BrowseRow(const Transfer& t) {
  std::string row = t.BBS;
  row.resize(30, ' ');
  row += "  ";
  row += t.DATE.Display();
  row += ' ';
  std::string time = t.TIME;
  time.resize(8, ' ');
  row += time;
  row += ' ';
  std::string file = t.FLE;
  file.resize(12, ' ');
  if (t.UPDWN == "U") {
    row += file;
  } else {
    row += std::string(13, ' ');
    row += file;
  }
  return row;
}

void BBPRNT1(Session& s) {
  ProcScope scope(s.platform.failures(), "BBPRNT1");
  Browse(s).Run();
}

}  // namespace tallimar
