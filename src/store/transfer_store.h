// The transfer table FLDWN.SID, its template FLDWN.DBF and its index FLDWN.SIX, and the steps
// that create, open and index them.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "screen/session.h"

namespace tallimar {

inline constexpr std::string_view kTemplateFile = "FLDWN.DBF";
inline constexpr std::string_view kTransferFile = "FLDWN.SID";
inline constexpr std::string_view kIndexFile = "FLDWN.SIX";
// Board name without regard to case, then the date as YYYYMMDD: 38 bytes compared byte by byte.
inline constexpr std::string_view kTransferKey = "UPPER(BBS)+DTOS(DATE)";

// Creates FLDWN.SID with the template's fields and no records when it does not exist. A missing
// template is an open failure.
void EnsureTable(Platform& p);
// Builds FLDWN.SIX over the table open in the current work area when the index file does not
// exist; the table stays open with the new index attached.
void EnsureIndex(Platform& p);
// Opens FLDWN.SID in the current work area under `alias`, makes FLDWN.SIX its only index and goes
// to the first record in key order. False when the open was dropped by the failure handler.
bool OpenWithIndex(Platform& p, std::string_view alias = {});

// Opens a table for a command, in the current work area under `alias`: the one path by which
// every command meets a table it cannot have. The open-failure handler drops, without a word, a
// table that DOS refuses (another copy of the program holds it, or it may not be written); then
// this tells the user so in a message box (" ERROR FILE FLDWN.SID " over " IN USE BY ANOTHER
// PROGRAM " or " ACCESS DENIED "), closes every table and gives false, and the command returns
// having changed nothing. A table that is listed, purged or indexed is therefore never one that
// could not be opened.
bool UseForCommand(Session& s, std::string_view file, std::string_view alias = {},
                   DbfUse use = DbfUse::kLasting);
// OpenWithIndex through UseForCommand.
bool OpenWithIndex(Session& s, std::string_view alias = {});

}  // namespace tallimar
