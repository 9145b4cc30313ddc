// tallimar: the program's entry point. Without a command the full-screen program runs in the
// terminal; with one, the batch command runs without it (app/command_line.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "terminal/terminal.h"

int main(int argc, char** argv) {
  using namespace tallimar;
  const std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(args, &line, &error)) {
    std::fprintf(stderr, "tallimar: %s\nTry 'tallimar --help' for more information.\n",
                 error.c_str());
    return kExitUsage;
  }
  if (line.help) {
    std::fputs(kCommandLineHelp, stdout);
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailure;
  }
  if (line.version) {
    std::printf("tallimar %s\n", TALLIMAR_VERSION);
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailure;
  }
  if (!line.directory.empty() && chdir(line.directory.c_str()) != 0) {
    std::fprintf(stderr, "tallimar: %s: %s\n", line.directory.c_str(), std::strerror(errno));
    return kExitFailure;
  }
  if (line.command == Command::kScreen) return RunInTerminal(RunTallimar);
  return RunBatchCommand(line);
}
