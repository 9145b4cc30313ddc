// The readers of Telix's usage log TELIX.USE and Qmodem's log QMODEM.LOG.
//
// Both logs put a connection on a line of its own and list transferred files under a header
// line, one detail line per entry. Columns as both readers use them:
//   21-29  "Connected": a connection line with a 30-character board name
//   21-26  "Upload": an upload header
//   21-28  "Download": a download header
//   21-22  "++": a detail line under a header; with "File" in columns 24-27 a file line, whose
//          file name is the end of the line
// The two differ only in these columns and in one word:
//                        Telix                              Qmodem
//   board name           columns 38-67                      columns 39-68
//   date (M, D, Y)       columns 4-5 / 7-8 / 1-2            columns 11-18 as they stand
//   time                 columns 11-18                      columns 1-8
//   download word        "Downloaded"                       "DownLoaded"
// Uploads are "Uploaded" in both.
#pragma once

#include "import/reader_vars.h"
#include "import/staging_cursor.h"

namespace tallimar {

// Each walks `cursor` from where it stands to its end and calls `store` once per file line of a
// detail run, with the cursor still on that line. Sets vars.MBBS to the unknown board first and
// never resets it after a connection line. Returns with the cursor at its end.
void ReadTelixLog(StagingCursor& cursor, ReaderVars& vars, const StoreStep& store);
void ReadQmodemLog(StagingCursor& cursor, ReaderVars& vars, const StoreStep& store);

}  // namespace tallimar
