// The reader variables: what a log reader knows about the transfer it hands to the store step.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/date.h"

namespace tallimar {

// The board name until a connection line gives one: "UNKNOWN" and 23 blanks, 30 characters.
inline constexpr std::string_view kUnknownBoard = "UNKNOWN                       ";

// The variables of one Update run. The readers set them; the store step reads them. Each keeps
// the value of the last transfer until the next one overwrites it.
struct ReaderVars {
  std::string MBBS{kUnknownBoard};  // board name, 30 characters when taken from a line
  std::string MFLE;                 // file name as the reader built it, not cut to any width
  std::string MUPDWN;               // "U" upload (a file the caller sent), "D" download
  std::string MDATE;                // the date text taken from the line
  Date TDATE;                       // MDATE converted; may be the blank date
  std::string MTIME;                // the time text, 8 characters, as it stands in the line
  std::string UPD;                  // the direction word of the echo line
  bool FLE = false;                 // Telemate only: the current step found a transfer
};

// The store step, called once per transfer with the variables set. It may use the staging
// table's record store but leaves the cursor where it was.
using StoreStep = std::function<void(const ReaderVars&)>;

// The echo line of a stored transfer: MBBS, the date display form of TDATE, MTIME, UPD and MFLE,
// one blank between each two. Built from the variables, not from the fields they were cut into.
std::string EchoLine(const ReaderVars& vars);

}  // namespace tallimar
