// The Setup command and the questions it shares with the first run: the colour monitor, the
// communication program and the log directory, and what follows from the answers.
#pragma once

#include <string>

#include "console/text_screen.h"
#include "screen/session.h"

namespace tallimar {

// The light-shade background over the whole screen.
void FillBackground(Screen& screen);
// The colour question: YES sets ZCLR to "Y"; NO and Esc set "N".
void AskColour(Session& s);
// The program question (ZTM, ZTX, ZQ), in the first-run layout or the Setup layout.
void AskProgram(Session& s, bool setup_layout);
// The log-directory question: a 40-character field for XZDRV under the program's prompt.
void AskDirectory(Session& s);
// After the log directory is saved, when DRV starts with a drive letter that the drives setting
// does not map: row 24 tells which Linux directory Update will look in and how to map the
// letter, until a key (taken and dropped) or kDriveHintSeconds, as a notice box waits.
void TellUnmappedDrive(Session& s);
inline constexpr double kDriveHintSeconds = 3;
// The colour scheme that ZCLR chooses.
void ApplyScheme(Session& s);
// DRV, in the session and as a memory variable, from XZDRV.
void SetDrv(Session& s);
// Paints the background in the menu colour and keeps it as MSCRN.
void SaveBackground(Session& s);

// `DRV` from the log directory as typed: trailing blanks removed, then "\" unless the text
// already ends in "\" or ":" (so an empty entry gives "\", the root of the current drive).
std::string DeriveDrv(const std::string& XZDRV);

// Repeats the three setup questions from the main menu and rewrites both settings files.
void SetupCommand(Session& s);

}  // namespace tallimar
