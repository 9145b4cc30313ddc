// tallimar: the program's entry point.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "terminal/terminal.h"

namespace {

constexpr const char* kUsage =
    "Usage: tallimar [--help | --version]\n"
    "\n"
    "Tallimar imports the transfer log of a bulletin-board communication program\n"
    "(Telemate, Telix or Qmodem) into a table of uploads and downloads, lists and\n"
    "browses them by board, and purges date ranges. It runs full-screen in a\n"
    "terminal of at least 80 x 25 characters and keeps its files in the current\n"
    "directory.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  TALLIMAR_PRINTER  where printer output goes: a device or file path, or\n"
    "                    \"|command\" for a command that reads it on its input\n"
    "                    (default: \"|lp\" when installed, else \"|lpr\", else the\n"
    "                    file PRINTER.PRN in the current directory)\n"
    "  TALLIMAR_DRIVES   drive letters for DOS-style log directories, as\n"
    "                    \"C=/home/me/dos;D=/mnt/d\"\n"
    "  TALLIMAR_BELL     \"off\" silences the terminal bell\n"
    "  NO_COLOR          set and not empty: the monochrome screen, whatever Setup\n"
    "                    says about the monitor\n"
    "  TERM              the terminal's kind, for its colours and keys\n"
    "\n"
    "Exit status: 0 after Exit or Esc at the main menu; 1 when a failure ended the\n"
    "program (its message is printed) or the terminal cannot be used; 2 for an\n"
    "unknown argument.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      std::printf("tallimar %s\n", TALLIMAR_VERSION);
      return 0;
    }
    std::fprintf(stderr, "tallimar: unknown argument \"%s\"\n\n%s", argv[1], kUsage);
    return 2;
  }
  return tallimar::RunInTerminal(tallimar::RunTallimar);
}
