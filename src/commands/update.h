// The Update command: imports the communication program's log into the transfer table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/log_files.h"
#include "records/dbf_table.h"
#include "screen/session.h"

namespace tallimar {

// Why a run stopped before it stored anything (no file changed).
enum class UpdateStop {
  kNoLog,           // the log is not in the log directory
  kJournalDamaged,  // UPDATE.JNL is there and is no whole journal
  kCannotRead,      // the log is there and cannot be read (or is no plain file)
};

// What the walk through the log's transfers did with them.
struct StoreCounts {
  uint64_t stored = 0;      // stored in the transfer table
  uint64_t duplicates = 0;  // equal in all five fields to one in the table: not stored again
  uint64_t earlier = 0;     // stored by an earlier run of the same log that was cut short
};

// What the user sees of an Update run: the screen's boxes, echo lines and key wait, or the
// command line's lines on standard error. The run's steps, files, journal, group commits and
// crash points are the same whoever shows them; the face only shows (and, for Use, opens a
// table as the command's own, telling the user when it cannot be had).
class UpdateFace {
 public:
  virtual ~UpdateFace() = default;
  // The run begins; `log` is the log the settings name (null: none).
  virtual void Start(const LogFiles* log) = 0;
  // Opens `file` in the current work area for the run; false (told to the user, every table
  // closed) when it cannot be had.
  virtual bool Use(std::string_view file, std::string_view alias, DbfUse use) = 0;
  // The run stops before it stores anything; `reason` is the system's for kCannotRead.
  virtual void Stop(UpdateStop why, const LogFiles& log, const std::string& reason) = 0;
  // The log's loading starts (true) and ends (false); Progress reports on it meanwhile.
  virtual void Loading(bool on) = 0;
  virtual void Progress(uint64_t done, uint64_t total) = 0;
  // The transfer table is about to be opened (the screen clears for the echo lines).
  virtual void EchoScreen() = 0;
  // The walk through the staging table starts.
  virtual void Storing() = 0;
  // A group of transfers is committed: their echo lines, and how far the walk has come.
  virtual void Stored(const std::vector<std::string>& echoes, uint64_t done, uint64_t total) = 0;
  // Every transfer is stored; what became of them.
  virtual void StoringDone(const StoreCounts& counts) = 0;
  // Between storing and archiving (the screen waits for a key).
  virtual void Pause() = 0;
  // The log is about to take its archive name.
  virtual void Archiving() = 0;
  // The run is over and every table closed.
  virtual void Ended() = 0;
};

struct UpdateOutcome {
  bool completed = false;           // ran to its end
  std::optional<UpdateStop> stopped;  // stopped before storing anything
  uint64_t stored = 0;              // transfers stored by this run
  uint64_t duplicates = 0;          // transfers found already in the table, not stored again
  bool archived = false;            // the log took its archive name
};

// One Update run shown by `face`. A table that cannot be had ends it with neither `completed`
// nor `stopped`.
UpdateOutcome RunUpdate(Session& s, UpdateFace& face);

// The menu's Update: RunUpdate on the screen.
void UpdateCommand(Session& s);

}  // namespace tallimar
