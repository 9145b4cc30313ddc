// The choice of log reader by communication program.
#pragma once

#include "import/reader_vars.h"
#include "import/staging_cursor.h"

namespace tallimar {

enum class LogProgram { kTelemate, kTelix, kQmodem };

// Runs the reader of `program` (ReadTelemateLog, ReadTelixLog or ReadQmodemLog).
void ReadLog(LogProgram program, StagingCursor& cursor, ReaderVars& vars, const StoreStep& store);

}  // namespace tallimar
