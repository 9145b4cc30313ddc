// How a command meets the transfer table and its neighbours: opened, or refused with a word to
// the user.
#pragma once

#include <string_view>

#include "screen/session.h"
#include "store/transfer_store.h"

namespace tallimar {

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
