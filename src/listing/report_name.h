// The names a report file may not take: the program's own files in the data directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace tallimar {

// The files of the program in the data directory, as the program names them: the transfer
// table, its template and its index, the staging table, the two settings files, the Update
// journal, the printer file PRINTER.PRN, and the log and the archive of every communication
// program, whichever is chosen and wherever its log directory is (a log directory may be the
// data directory, now or after the next Setup, and a report must never take a log's place).
std::vector<std::string> ProgramFileNames();

// The program's file that a report file named `report_name` (as the destination dialog builds
// it: "FLDWN.SID", "REPORT." for a name without extension) would replace, compared without regard
// to letter case; nullopt when it names none.
std::optional<std::string> ProgramFileNamed(std::string_view report_name);

}  // namespace tallimar
