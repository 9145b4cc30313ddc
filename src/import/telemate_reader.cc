#include "import/telemate_reader.h"

#include <string_view>

#include "import/text_rules.h"

namespace tallimar {
namespace {

constexpr long kSendNameColumn = 27;
constexpr long kReceiveNameColumn = 30;

// The file name of a Send or Receive line: the text from `start` up to the column before the
// first "." of the line, then ".", then the three characters after that ".". Neither part is
// trimmed; with no "." at all the extension is columns 1-3.
void TakeFileName(std::string_view line, long start, ReaderVars& vars) {
  const long PRD = At('.', line);
  const std::string_view EXT = Substr(line, PRD + 1, 3);
  const std::string_view NME = Substr(line, start, PRD - start);
  vars.MFLE.assign(NME).append(".").append(EXT);
}

// The date text of columns 10-17, trimmed, with one "0" put in front when it is shorter than
// eight characters (a one-digit month); the time text of columns 1-8 as it stands.
void TakeDateAndTime(std::string_view line, ReaderVars& vars) {
  vars.MDATE.assign(TrimRight(Substr(line, 10, 8)));
  if (vars.MDATE.size() < 8) vars.MDATE.insert(0, "0");
  vars.TDATE = DateFromText(vars.MDATE);
  vars.MTIME.assign(Substr(line, 1, 8));
}

}  // namespace

void ReadTelemateLog(StagingCursor& cursor, ReaderVars& vars, const StoreStep& store) {
  vars.MBBS.assign(kUnknownBoard);
  while (!cursor.Eof()) {
    std::string_view line = cursor.Line();
    if (ColumnsRead(line, 20, 25, "Online")) vars.MBBS.assign(kUnknownBoard);
    if (ColumnsRead(line, 20, 26, "Connect")) {
      vars.MBBS.assign(Substr(line, 31, 30));
      // The record after a connection line meets only the Send and Receive tests.
      cursor.Skip();
      line = cursor.Line();
    }
    if (ColumnsRead(line, 20, 23, "Send")) {
      vars.FLE = true;
      vars.MUPDWN.assign("U");
      TakeFileName(line, kSendNameColumn, vars);
      TakeDateAndTime(line, vars);
      vars.UPD.assign("Uploaded");
    }
    if (ColumnsRead(line, 20, 26, "Receive")) {
      vars.FLE = true;
      vars.MUPDWN.assign("D");
      TakeFileName(line, kReceiveNameColumn, vars);
      TakeDateAndTime(line, vars);
      vars.UPD.assign("Downloaded");
    }
    cursor.Skip();
    if (vars.FLE) store(vars);
    vars.FLE = false;
  }
}

}  // namespace tallimar
