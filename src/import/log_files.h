// Which log the settings name, and the staging table it is read into.
#pragma once

#include <optional>
#include <span>

#include "import/log_reader.h"
#include "vars/memvars.h"

namespace tallimar {

// The staging table, supplied with the program, in the data directory.
inline constexpr const char* kStagingFile = "BBUPDTE.DBF";

// A communication program's log in the log directory, and the name it takes once imported.
struct LogFiles {
  LogProgram program;
  const char* log;      // TM.USE
  const char* archive;  // TM.OLD
};

// The log files of the program the settings choose: the first of ZTM, ZTX, ZQ that is true (a
// later flag is not even read when an earlier one is true); none when no flag is true.
std::optional<LogFiles> ChosenLogFiles(Memvars& vars);

// The log files of every program the settings can choose, Telemate, Telix and Qmodem in turn.
std::span<const LogFiles> AllLogFiles();

}  // namespace tallimar
