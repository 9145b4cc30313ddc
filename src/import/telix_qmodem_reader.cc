#include "import/telix_qmodem_reader.h"

#include <string_view>

#include "import/text_rules.h"

namespace tallimar {
namespace {

// What tells the Telix log from the Qmodem log.
struct DetailLogDialect {
  long board_column;  // first of the 30 board-name columns of a connection line
  // Telix: the date is written year first in columns 1-8 and is rearranged to MM/DD/YY;
  // Qmodem: columns 11-18 hold it month first.
  bool year_first_date;
  long time_column;  // first of the 8 time columns of a file line
  std::string_view upload_word;
  std::string_view download_word;
};

constexpr DetailLogDialect kTelix{38, true, 11, "Uploaded", "Downloaded"};
constexpr DetailLogDialect kQmodem{39, false, 1, "Uploaded", "DownLoaded"};

// The file name at the end of a file line: the last 12 characters of the trimmed line, cut after
// the last "\" in them and then after the first ":" in what is left, trimmed on the right. Leading
// blanks stay, so a short name brings what stands before it within the 12 characters.
void TakeFileName(std::string_view line, ReaderVars& vars) {
  std::string_view NME = TrimRight(line);
  const long length = static_cast<long>(NME.size());
  NME = Substr(NME, length - 11, 12);
  long SLS = Rat('\\', NME);
  if (SLS > 0) NME = Substr(NME, SLS + 1);
  SLS = At(':', NME);
  if (SLS > 0) NME = Substr(NME, SLS + 1);
  vars.MFLE.assign(TrimRight(NME));
}

void TakeDateAndTime(const DetailLogDialect& dialect, std::string_view line, ReaderVars& vars) {
  if (dialect.year_first_date) {
    vars.MDATE.assign(Substr(line, 4, 2)).append("/");
    vars.MDATE.append(Substr(line, 7, 2)).append("/").append(Substr(line, 1, 2));
  } else {
    vars.MDATE.assign(Substr(line, 11, 8));
  }
  vars.TDATE = DateFromText(vars.MDATE);
  vars.MTIME.assign(Substr(line, dialect.time_column, 8));
}

// The detail lines under a header, up to the first record without "++" in columns 21-22. That
// record is left for the next step of the main loop; at the end of the table the blank record
// ends the run.
void ReadDetailRun(const DetailLogDialect& dialect, std::string_view word, StagingCursor& cursor,
                   ReaderVars& vars, const StoreStep& store) {
  for (std::string_view line = cursor.Line(); ColumnsRead(line, 21, 22, "++");
       line = cursor.Line()) {
    if (ColumnsRead(line, 24, 27, "File")) {
      TakeFileName(line, vars);
      TakeDateAndTime(dialect, line, vars);
      vars.UPD.assign(word);
      store(vars);
    }
    cursor.Skip();
  }
}

void ReadDetailLog(const DetailLogDialect& dialect, StagingCursor& cursor, ReaderVars& vars,
                   const StoreStep& store) {
  vars.MBBS.assign(kUnknownBoard);
  while (!cursor.Eof()) {
    std::string_view line = cursor.Line();
    if (ColumnsRead(line, 21, 29, "Connected")) {
      vars.MBBS.assign(Substr(line, dialect.board_column, 30));
      // The record after a connection line meets only the header tests: a second connection
      // line there is passed over.
      cursor.Skip();
      line = cursor.Line();
    }
    if (ColumnsRead(line, 21, 26, "Upload")) {
      vars.MUPDWN.assign("U");
      cursor.Skip();
      ReadDetailRun(dialect, dialect.upload_word, cursor, vars, store);
    } else if (ColumnsRead(line, 21, 28, "Download")) {
      vars.MUPDWN.assign("D");
      cursor.Skip();
      ReadDetailRun(dialect, dialect.download_word, cursor, vars, store);
    } else {
      cursor.Skip();
    }
  }
}

}  // namespace

void ReadTelixLog(StagingCursor& cursor, ReaderVars& vars, const StoreStep& store) {
  ReadDetailLog(kTelix, cursor, vars, store);
}

void ReadQmodemLog(StagingCursor& cursor, ReaderVars& vars, const StoreStep& store) {
  ReadDetailLog(kQmodem, cursor, vars, store);
}

}  // namespace tallimar
