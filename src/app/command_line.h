// The command line: `tallimar [-C DIR] [-q] [COMMAND [OPTIONS]]`. Without a command the
// full-screen program runs; with one, the batch command runs without a terminal (commands/
// batch.h), its data on standard output or in a file, its messages on standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/batch.h"
#include "platform/platform.h"

namespace tallimar {

enum class Command { kScreen, kSetup, kUpdate, kExport, kSummary, kList, kPurge, kReindex };

struct CommandLine {
  bool help = false;
  bool version = false;
  std::string directory;  // -C DIR: the data directory; empty: the current one
  bool quiet = false;
  Command command = Command::kScreen;
  // The command's options.
  SetupChoice setup;
  ExportFormat export_format = ExportFormat::kCsv;
  SummaryFormat summary_format = SummaryFormat::kText;
  TransferFilter filter;
  OutputTarget output;
  std::optional<Date> purge_from, purge_to;
  bool yes = false;
};

// The help text: the commands, their options, the environment and the exit statuses.
extern const char* const kCommandLineHelp;

// Reads the arguments after the program's name. On a usage error gives false with the reason
// in *error (one line, without the program's name).
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error);

// A date as the command line takes it: YYYY-MM-DD, or MM/DD/YY (MM/DD/YYYY) read by the
// program's two-digit-year rule; nullopt for anything else or a day that does not exist.
std::optional<Date> ParseCommandDate(std::string_view text);

// Runs a batch command on `p` in the current directory (already the data directory): failures
// become lines on standard error, questions are answered "no". Returns the exit status.
int RunBatchCommand(Platform& p, const CommandLine& line, BatchOptions options);

// The same on a platform of its own without a terminal: the system clock, no keys, no sound.
int RunBatchCommand(const CommandLine& line);

}  // namespace tallimar
