#include "listing/paged_listing.h"

#include "listing/report_name.h"
#include "base/cp437.h"
#include "base/keys.h"
#include "platform/platform.h"
#include "output/report_file.h"

namespace tallimar {
namespace {

constexpr size_t kBbsWidth = 30;
constexpr size_t kFleWidth = 12;
constexpr size_t kTimeWidth = 8;

// Appends a field's `text` blank-filled or cut to `width`, each control byte as kControlStandIn.
void AppendField(std::string& out, std::string_view text, size_t width) {
  const size_t at = out.size();
  out.append(text.substr(0, width));
  for (size_t i = at; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 32 || c == 127) out[i] = kControlStandIn;
  }
  if (text.size() < width) out.append(width - text.size(), ' ');
}

// The board of a transfer as stored, 30 characters: the groups change where it does, byte by
// byte, whatever the heading shows for a control byte.
std::string StoredBoard(const Transfer& row) {
  std::string board(row.BBS.substr(0, kBbsWidth));
  board.resize(kBbsWidth, ' ');
  return board;
}

// The listing's look at the keyboard for Esc: at the first pass, then at most once every
// kKeyCheckSeconds, and at the end; each look takes one pending key.
class EscWatch {
 public:
  explicit EscWatch(Keyboard& keyboard) : keyboard_(keyboard), clock_(keyboard.clock()) {}
  // True when the key taken now is Esc.
  bool Pressed(bool at_end) {
    const double now = clock_.Elapsed();
    if (!at_end && now - checked_ < kKeyCheckSeconds) return false;
    checked_ = now;
    return keyboard_.Inkey() == key::kEsc;
  }

 private:
  Keyboard& keyboard_;
  const Clock& clock_;
  double checked_ = -kKeyCheckSeconds;  // when the keyboard was last read: the first pass reads
};

// Positions 1 to 50 of both transfer layouts: 32 blanks, date, blank, time, blank.
std::string DateAndTime(const Transfer& row, size_t reserve) {
  std::string line;
  line.reserve(reserve);
  line.append(32, ' ');
  line += row.DATE.Display();
  line += ' ';
  AppendField(line, row.TIME, kTimeWidth);
  line += ' ';
  return line;
}

void WritePageHeading(Screen& screen, int page) {
  screen.ConsoleLine(PageNumberLine(page));
  screen.ConsoleLine("");
  screen.ConsoleLine(kColumnHeading);
  screen.ConsoleLine(kHeadingRule);
}

// Steps after the listing that both destinations share: the tones and the completion message.
void Complete(Session& session) {
  Screen& screen = session.screen();
  screen.SetColour(session.colours.ERRCOLOR);
  session.platform.Tone(800, 1);
  session.platform.Tone(900, 1);
  screen.Write(24, 12, kCompletionMessage);
}

void StartListing(Session& session) {
  session.screen().SetColour(session.colours.EDITCOLOR);
  session.screen().Clear();
}

}  // namespace

std::string PageNumberLine(int page) { return "PAGE " + std::to_string(page); }

std::string BoardHeading(const Transfer& row) {
  std::string line;
  AppendField(line, row.BBS, kBbsWidth);
  return line;
}

std::string UploadLine(const Transfer& row) {
  std::string line = DateAndTime(row, 62);
  AppendField(line, row.FLE, kFleWidth);
  return line;
}

std::string DownloadLine(const Transfer& row) {
  std::string line = DateAndTime(row, 75);
  line.append(kFleWidth + 1, ' ');
  AppendField(line, row.FLE, kFleWidth);
  return line;
}

std::string TransferLine(const Transfer& row) {
  return row.UPDWN == "U" ? UploadLine(row) : DownloadLine(row);
}

ListingSummary WritePagedListing(Screen& screen, Keyboard& keyboard, TransferCursor& cursor) {
  ListingSummary summary;
  int line = 99;  // LINE: above the limit, so the first transfer opens page 1
  int page = 0;   // PAGE
  // The current transfer, read once: after a step it serves both the board comparison and the
  // next pass.
  Transfer row = cursor.Eof() ? Transfer{} : cursor.Current();
  // MBBS: the board of the group being written; compared as stored, 30 characters.
  std::string board = cursor.Eof() ? std::string() : StoredBoard(row);
  bool first = true;  // FRST: the page still lacks its board heading
  EscWatch esc(keyboard);
  while (true) {
    const bool at_end = cursor.Eof();
    if (esc.Pressed(at_end) || at_end) {
      summary.cancelled = !at_end;
      break;
    }
    if (line > kMaxLine) {
      if (page > 0) screen.ConsoleLine(kFormFeed);
      ++page;
      WritePageHeading(screen, page);
      first = true;
      line = 4;
    }
    if (first) {
      screen.ConsoleLine(BoardHeading(row));
      first = false;
      ++line;
    }
    screen.ConsoleLine(TransferLine(row));
    ++summary.transfers;
    ++line;
    cursor.Skip();
    if (!cursor.Eof()) {
      row = cursor.Current();
      std::string next = StoredBoard(row);
      if (next != board) {
        screen.ConsoleLine("");
        screen.ConsoleLine(BoardHeading(row));
        line += 2;
        board = std::move(next);
      }
    }
  }
  screen.ConsoleLine(kFormFeed);
  summary.pages = page;
  return summary;
}

std::string FallbackNote(std::string_view file_name) {
  return " No printer set up: the listing went to " + std::string(file_name) +
         " in the data directory ";
}

Printer::Watch PrintCommandWatch(Session& session) {
  Keyboard& keyboard = session.platform.keyboard();
  Screen& screen = session.screen();
  return [&keyboard, &screen, shown = false](int running_ms) mutable {
    if (!shown && running_ms >= kPrintWaitSeconds * 1000) {
      screen.Blank(24, 0, 24, Screen::kCols - 1);
      screen.Write(24, 12, kPrintWaitNotice);
      shown = true;
    }
    return keyboard.Inkey() == key::kEsc;
  };
}

ListingSummary ListToPrinter(Session& session, TransferCursor& cursor, Printer& printer) {
  printer.SetWatch(PrintCommandWatch(session));
  printer.On(session.screen());
  StartListing(session);
  const ListingSummary summary =
      WritePagedListing(session.screen(), session.platform.keyboard(), cursor);
  // The wait for a print command may show its notice on row 24; the listing's row comes back.
  const Screen::Region row24 = session.screen().SaveRegion(24, 0, 24, Screen::kCols - 1);
  printer.Off();
  session.screen().RestoreRegion(row24);
  Complete(session);
  if (printer.fallback()) {
    const std::string& path = printer.setting();
    const std::string note = FallbackNote(Utf8ToCp437(path.substr(path.rfind('/') + 1)));
    session.screen().Write(23, 40 - static_cast<int>(note.size()) / 2, note);
  }
  return summary;
}

ListingSummary ListToReportFile(Session& session, TransferCursor& cursor,
                                std::string_view file_name, std::string directory) {
  ListingSummary summary;
  {
    // Closed with its end-of-file byte on every way out, a quit from a failure handler too.
    ReportFile report(session.platform.failures(), std::move(directory));
    report.RefuseNames(ProgramFileNames());
    report.Create(file_name);
    report.On(session.screen());
    StartListing(session);
    summary = WritePagedListing(session.screen(), session.platform.keyboard(), cursor);
    report.Off();
    report.Close();
  }
  Complete(session);
  return summary;
}

}  // namespace tallimar
