// The ReIndex and Purge commands of the main menu.
#pragma once

#include <functional>
#include <string_view>

#include "base/date.h"
#include "platform/platform.h"
#include "screen/session.h"

namespace tallimar {

// Throws the index away and builds it again from the table; the table stays open with it.
void ReindexCommand(Session& s);
// Asks for a date range and, after a warning, removes every transfer dated within it.
void PurgeCommand(Session& s);

// The test of Purge's range on a record image of the transfer table selected in `store`: true
// when from <= DATE <= to (the blank date lies before every date).
std::function<bool(std::string_view record)> PurgeMatcher(const RecordStore& store, Date from,
                                                         Date to);
// The purge itself, on FLDWN.SID open in the current work area (the screen's Purge after YES,
// the command line's purge --yes): FLDWN.SIX attached, then one atomic pack without the range,
// bracketed for an Update in progress. The record store's progress reports meanwhile. Returns
// how many transfers it removed (deleted records the pack also drops are not counted).
uint64_t PurgeOpenTable(Platform& p, Date from, Date to);

}  // namespace tallimar
