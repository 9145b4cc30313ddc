// The paged listing: every transfer of the table in key order, grouped under its board's name,
// written as console lines, 57 counted lines to a page, for the printer or a report file.
//
// Writing a line means console output of CR LF and then the line's text, byte for byte in code
// page 437, trailing blanks included, with no margin. The screen shows the lines; the printer
// or the report file, teed into the screen's console output, receives exactly the same bytes.
//
// The lines (positions from 1):
//   page heading   "PAGE n" (n in decimal), an empty line, the column heading (72 characters:
//                  "Date" at 33, "Time" at 42, "Uploads" at 51, "Downloads" at 64) and a rule of
//                  75 "="; it counts as 4 lines
//   board heading  BBS as stored, 30 characters
//   group separator  an empty line, always followed by the new board's heading
//   transfer line  32 blanks, DATE as MM/DD/YY, a blank, TIME (8), a blank, then FLE (12) for
//                  an upload (UPDWN "U": 62 characters), or 13 blanks and FLE for any other
//                  UPDWN, blank included (75 characters)
//   form feed      the byte 12 as a line: it ends every page, the last one included
//
// A field's text (BBS, TIME, FLE) is written with every control byte (0 to 31 and 127) as
// kControlStandIn, "?": a board or file name taken from a log may hold an escape sequence, a BEL
// or a form feed, which must not drive the printer or the terminal that shows the report file,
// nor break the listing's pages. The listing's own CR LF and form feeds are the only control
// bytes of the stream.
//
// Counting: the count starts above the limit, so the first transfer opens page 1. Before each
// transfer, a count above kMaxLine ends the page (form feed) and opens the next one with its
// heading and the current board's heading. A change of BBS from one transfer to the next (byte
// by byte: a change of letter case counts) writes the separator and the new heading (2 lines)
// at once; since the count is only tested before a transfer, a page can reach 60 lines.
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"
#include "console/keyboard.h"
#include "output/printer.h"
#include "console/text_screen.h"
#include "screen/session.h"
#include "store/transfer.h"

namespace tallimar {

// The listing reads transfers as stored; shorter texts are blank-filled and longer ones cut to
// their field widths when written.
// The transfers in key order, from the current one on.
class TransferCursor {
 public:
  virtual ~TransferCursor() = default;
  virtual bool Eof() const = 0;
  virtual Transfer Current() const = 0;
  virtual void Skip() = 0;
};

inline constexpr int kMaxLine = 57;  // MAXLINE
// What a field's control byte is written as.
inline constexpr char kControlStandIn = '?';
// How often the listing reads the keyboard for Esc while it writes, in seconds: often enough
// that Esc acts at once for the eye, seldom enough that the reads cost nothing beside the lines.
inline constexpr double kKeyCheckSeconds = 0.03;
inline constexpr std::string_view kColumnHeading =
    "BBS Name                        Date     Time     Uploads      Downloads";
inline constexpr std::string_view kHeadingRule =
    "===========================================================================";
inline constexpr std::string_view kFormFeed = "\f";
inline constexpr std::string_view kCompletionMessage =
    " Report is conplete....  Press Enter to Return to Menu  ";
// Shown on row 24 from column 12 while the listing waits for a print command that is still at
// work after kPrintWaitSeconds (a slow spooler, a script that works on the listing).
inline constexpr std::string_view kPrintWaitNotice =
    " Waiting for the print command...  Press Esc to stop it ";
inline constexpr double kPrintWaitSeconds = 1.0;
// Where the listing went when no printer is set up: the printer's fallback file, named as it is
// on disk. Centred on row 23, above the completion message, in ERRCOLOR.
std::string FallbackNote(std::string_view file_name);

// "PAGE " and the number.
std::string PageNumberLine(int page);
// The board heading: BBS in 30 characters.
std::string BoardHeading(const Transfer& row);
// The transfer line in the upload layout (62 characters) or the download layout (75).
std::string UploadLine(const Transfer& row);
std::string DownloadLine(const Transfer& row);
// The layout UPDWN asks for: upload for "U" only.
std::string TransferLine(const Transfer& row);

struct ListingSummary {
  int pages = 0;           // page headings written
  int transfers = 0;       // transfer lines written
  bool cancelled = false;  // Esc ended the listing before the table's end
};

// Writes the listing of `cursor`'s transfers from the current one to the end as console lines
// of `screen`, and the final form feed. It reads a key without waiting before the first
// transfer, then before a transfer whenever kKeyCheckSeconds have passed since the last read
// (by the keyboard's clock), and once at the end: Esc ends the listing there (the form feed
// still follows); any other key is discarded. The caller sets the colour and clears the screen
// first, and tees the printer or the report file in.
ListingSummary WritePagedListing(Screen& screen, Keyboard& keyboard, TransferCursor& cursor);

// The printer's watch while a print command runs: once the command has run kPrintWaitSeconds,
// row 24 is blanked and shows kPrintWaitNotice (once); each look takes one pending key, and
// true means it was Esc. It keeps references to the session's screen and keyboard only.
Printer::Watch PrintCommandWatch(Session& session);

// The whole listing to the printer (`printer`) or to the report file `file_name` created in
// `directory`: output on, the screen cleared in EDITCOLOR, the listing, output off (the report
// file closed with its end-of-file byte), then in ERRCOLOR the two tones (800 Hz, 900 Hz, one
// clock tick each) and kCompletionMessage at row 24, column 12, and for a printer that is the
// fallback file, FallbackNote on row 23. The wait for a key that follows is the caller's. A
// report file that could not be created leaves the listing on the screen.
// For the printer, the keyboard is watched while a print command runs at output off (however
// long it takes): kPrintWaitNotice shows after kPrintWaitSeconds, and Esc stops the command,
// which is then a printer that is not ready (the printer-failure handler asks for a retry);
// every other key is discarded (PrintCommandWatch, which the printer keeps). Row 24 is as the
// listing left it once the command has ended.
ListingSummary ListToPrinter(Session& session, TransferCursor& cursor, Printer& printer);
ListingSummary ListToReportFile(Session& session, TransferCursor& cursor,
                                std::string_view file_name, std::string directory = ".");

}  // namespace tallimar
