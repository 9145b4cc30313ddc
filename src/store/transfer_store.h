// The transfer table FLDWN.SID, its template FLDWN.DBF and its index FLDWN.SIX, and the steps
// that create, open and index them.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace tallimar {

inline constexpr std::string_view kTemplateFile = "FLDWN.DBF";
inline constexpr std::string_view kTransferFile = "FLDWN.SID";
inline constexpr std::string_view kIndexFile = "FLDWN.SIX";
// Board name without regard to case, then the date as YYYYMMDD: 38 bytes compared byte by byte.
inline constexpr std::string_view kTransferKey = "UPPER(BBS)+DTOS(DATE)";

// Creates FLDWN.SID with the template's fields and no records when nothing stands under its name
// (anything that does, a name that cannot be resolved included, is left for the table's open to
// report). A missing template is an open failure.
void EnsureTable(Platform& p);
// Builds FLDWN.SIX over the table open in the current work area when the index file does not
// exist; the table stays open with the new index attached. Anything but a file under the name (a
// directory, a FIFO, a symbolic link that cannot be resolved) is reported as an open failure of
// the index, and nothing is built in its place.
void EnsureIndex(Platform& p);
// Makes FLDWN.SIX the only index of the table open in the current work area and goes to the first
// record in key order. An index file built on any key but kTransferKey (made elsewhere, or
// damaged) is refused as an index file corrupted, which ReIndex builds again from the table.
void AttachIndex(Platform& p);
// True when FLDWN.SIX covers fewer records than FLDWN.SID holds: a run was cut short after it
// stored records whose keys the index had not committed yet. False as well when either file
// cannot be opened or read as it is (another copy holds it, it is damaged): the command that
// opens them next says so.
bool IndexBehindTable(Platform& p);
// Opens FLDWN.SID in the current work area under `alias`, makes FLDWN.SIX its only index and goes
// to the first record in key order. False when the open was dropped by the failure handler.
bool OpenWithIndex(Platform& p, std::string_view alias = {});

}  // namespace tallimar
