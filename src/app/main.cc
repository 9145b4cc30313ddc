// tallimar: the program's entry point.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "platform/terminal/terminal.h"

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
    "Set TALLIMAR_BELL=off to silence the terminal bell.\n";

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
