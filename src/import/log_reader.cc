/*
 * Picks one reader by program and hands it the cursor, variables and store step unchanged; that
 * reader makes the whole walk.
 */
#include "import/log_reader.h"

#include "import/telemate_reader.h"
#include "import/telix_qmodem_reader.h"

namespace tallimar {

void ReadLog(LogProgram program, StagingCursor& cursor, ReaderVars& vars, const StoreStep& store) {
  // No default: a value outside the enumerators reads nothing.
  switch (program) {
    case LogProgram::kTelemate:
      ReadTelemateLog(cursor, vars, store);
      return;
    case LogProgram::kTelix:
      ReadTelixLog(cursor, vars, store);
      return;
    case LogProgram::kQmodem:
      ReadQmodemLog(cursor, vars, store);
      return;
  }
}

}  // namespace tallimar
