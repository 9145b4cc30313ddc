#include "listing/destination_dialog.h"

#include "listing/report_name.h"
#include "widgets/bar_menu.h"
#include "widgets/field_entry.h"
#include "base/keys.h"
#include "platform/platform.h"
#include "output/report_file.h"
#include "screen/message_box.h"
#include "screen/shadow.h"

namespace tallimar {
namespace {

// The refused characters in the order they are tested, group by group.
constexpr std::string_view kRefused[] = {
    "/.,<>?", "'\";:[]", "{}\\=+|", "*&^%$#", "@!~",
};

bool HasInnerBlank(const std::string& z) {
  const size_t first = z.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const size_t last = z.find_last_not_of(' ');
  return z.find(' ', first) < last;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

bool BADCHR(Session& s, const std::string& Z) {
  bool bad = false;
  for (std::string_view group : kRefused) {
    if (Z.find_first_of(group) != std::string::npos) {
      bad = true;
      break;
    }
  }
  if (!bad) bad = HasInnerBlank(Z);
  if (bad) MSG(s, " ERROR! Invalid Character. ", "", false, 12, 1);
  return bad;
}

namespace {

// The "Send to:" menu under the title box: 1 Screen, 2 Printer, 3 File, 0 after Esc; the
// highlight starts on PRNTR.
int AskDestination(Session& s, int PRNTR) {
  Screen& screen = s.screen();
  SHADEBOX(s, 8, 34, 14, 45, 1, s.colours.SELCOLOR);
  screen.Write(9, 35, " Send to:");
  screen.Write(10, 34, "\xC3" + std::string(10, '\xC4') + "\xB4");
  BarMenu menu(s.platform);
  menu.Prompt(11, 35, "  Screen  ");
  menu.Prompt(12, 35, "  Printer ");
  menu.Prompt(13, 35, "   File   ");
  SBOX(s, 17, s.colours.SELCOLOR, " Enter Selection: ", "");
  return menu.Run(PRNTR);
}

// The name entry: FLNME and FLEXT edited as they stand, each part checked by BADCHR.
void EnterFileName(Session& s, std::string& FLNME, std::string& FLEXT) {
  Screen& screen = s.screen();
  SHADEBOX(s, 11, 3, 13, 76, 1, s.colours.EDITCOLOR);
  screen.Write(12, 5, "Enter Filename to Write Report to:");
  FieldEntry fields(s.platform);
  fields.Get(12, 40, FLNME, "!!!!!!!!", [&s](const std::string& v) { return !BADCHR(s, v); });
  screen.Write(12, 48, ".");
  fields.Get(12, 49, FLEXT, "!!!", [&s](const std::string& v) { return !BADCHR(s, v); });
  fields.Read();
  fields.Clear();
}

// The menu after an empty name: 1 Re-enter, 2 Send to Screen, 0 after Esc.
int AskAfterEmptyName(Session& s) {
  SHADEBOX(s, 16, 29, 19, 50, 1, s.colours.SELCOLOR);
  BarMenu empty(s.platform);
  empty.Prompt(17, 30, "      Re-enter      ");
  empty.Prompt(18, 30, "   Send to Screen   ");
  return empty.Run(1);
}

// The menu after the name of a file that exists: 1 Re-enter, 2 Overwrite, 3 Send to Printer, 0
// after Esc.
int AskAfterExistingFile(Session& s) {
  SHADEBOX(s, 16, 25, 22, 53, 1, s.colours.SELCOLOR);
  s.screen().Write(17, 27, "This File Already Exists!");
  BarMenu exists(s.platform);
  exists.Prompt(19, 31, "     Re-enter    ");
  exists.Prompt(20, 31, "    Overwrite    ");
  exists.Prompt(21, 31, " Send to Printer ");
  return exists.Run(1);
}

}  // namespace

void SIPRNT(Session& s, int& PRNTR, std::string& FILNME) {
  Platform& p = s.platform;
  Screen& screen = s.screen();
  ProcScope scope(p.failures(), "SIPRNT");

  screen.Restore(s.MSCRN);
  SBOX(s, 1, s.colours.SELCOLOR, "      List Download/Upload Menu      ", "");
  const Screen::Image LSCRN = screen.Save();
  PRNTR = AskDestination(s, PRNTR);
  if (PRNTR < 1 || PRNTR > 3) {
    PRNTR = 1;
    return;
  }
  if (PRNTR != 3) return;

  std::string FLNME(8, ' ');
  std::string FLEXT(3, ' ');
  while (true) {
    screen.Restore(LSCRN);
    EnterFileName(s, FLNME, FLEXT);
    int NGD;
    if (FLNME.find_first_not_of(' ') == std::string::npos) {
      NGD = AskAfterEmptyName(s);
      if (NGD == 2) {
        PRNTR = 1;
        return;
      }
      continue;
    }
    FILNME = TrimRight(FLNME) + "." + TrimRight(FLEXT);
    // A file of the program itself is never a report file: replacing it would destroy the
    // transfers, the settings or the log. The entry comes back with the name as typed.
    if (const auto own = ProgramFileNamed(FILNME)) {
      if (p.keyboard().last_key() == key::kEsc) {  // left with Esc: the List is cancelled
        PRNTR = 1;
        FILNME.clear();
        return;
      }
      MSG(s, " ERROR! " + *own + " Is Used by the Program. ", "", false, 12, 1);
      continue;
    }
    // Looked up as the report file will be created: in the data directory, case aside.
    if (!ReportFileExists(FILNME)) return;  // PRNTR is 3

    NGD = AskAfterExistingFile(s);
    if (NGD == 2) return;  // PRNTR is 3: the caller replaces the file
    if (NGD == 3) {
      PRNTR = 2;
      return;
    }
  }
}

}  // namespace tallimar
