// The reader of Telemate's usage log TM.USE.
//
// Columns of a Telemate line as the reader uses them:
//   1-8    time (Send and Receive lines), taken unchanged
//   10-17  date, month first, trailing blanks allowed (Send and Receive lines)
//   20-25  "Online": the call has ended, the board is unknown again
//   20-26  "Connect": a connection line; columns 31-60 hold the board name
//   20-23  "Send": the caller sent a file; its name starts in column 27
//   20-26  "Receive": the caller received a file; its name starts in column 30
// A file name runs from its start column to the first "." of the line, and the extension is the
// three characters after that ".".
#pragma once

#include "import/reader_vars.h"
#include "import/staging_cursor.h"

namespace tallimar {

// Walks `cursor` from where it stands to its end and calls `store` once per Send or Receive
// line, after the cursor has moved past that line. Sets vars.MBBS to the unknown board first;
// vars.FLE must be false on entry (a true FLE stores the variables once more after the first
// record). Returns with the cursor at its end.
void ReadTelemateLog(StagingCursor& cursor, ReaderVars& vars, const StoreStep& store);

}  // namespace tallimar
