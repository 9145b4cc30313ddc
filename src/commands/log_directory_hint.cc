/*
 * Builds the line that tells where the log directory leads, and shows it on the message row.
 */
#include "commands/log_directory_hint.h"

#include "base/cp437.h"
#include "platform/platform.h"

namespace tallimar {

std::string DriveMapHint(const FileSystem& files, std::string_view drv) {
  const char letter = files.UnmappedDrive(drv);
  if (letter == 0) return {};
  return std::string("map ") + letter + ": with TALLIMAR_DRIVES=" + letter + "=/path";
}

std::string LogDirectoryHint(const FileSystem& files, std::string_view drv, std::string_view lead,
                             size_t width) {
  const std::string head = std::string(lead) + " ";
  // Converted before it is measured, so that one byte is one screen column.
  std::string dir = Utf8ToCp437(files.ResolveAbsolute(drv));
  const std::string map = DriveMapHint(files, drv);
  const std::string tail = map.empty() ? std::string() : "  (" + map + ")";
  constexpr std::string_view kCut = "...";
  // Cuts only if at least one character of the directory still fits. With width 80, a head of 10
  // and a tail of 39, the last 28 characters stay after the dots. Otherwise the final substr trims
  // the line on the right.
  if (head.size() + dir.size() + tail.size() > width &&
      head.size() + kCut.size() + tail.size() < width) {
    const size_t room = width - head.size() - kCut.size() - tail.size();
    dir = std::string(kCut) + dir.substr(dir.size() - room);
  }
  return (head + dir + tail).substr(0, width);
}

void ShowLogDirectoryHint(Session& s, std::string_view lead) {
  Screen& screen = s.screen();
  const std::string line = LogDirectoryHint(s.platform.files(), s.DRV, lead);
  const int row = screen.cursor_row(), col = screen.cursor_col();
  const std::string colour = screen.SetColour(s.colours.SELCOLOR);
  screen.Blank(24, 0, 24, Screen::kCols - 1);
  // The line is at most kCols long, so the start column cannot be negative.
  screen.Write(24, (Screen::kCols - static_cast<int>(line.size())) / 2, line);
  screen.SetColour(colour);
  screen.SetCursor(row, col);
}

}  // namespace tallimar
