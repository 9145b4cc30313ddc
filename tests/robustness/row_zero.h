// Reading a failure's message on row 0 of the screen, and the source line it names.
#pragma once

#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "support/files.h"

namespace tallimar::testing {

// A failure message on row 0: "Proc NAME line LINE, TEXT".
struct RowZeroMessage {
  std::string proc;
  int line = 0;
  std::string text;  // from after ", " to the last non-blank before column 65
};

inline std::optional<RowZeroMessage> ParseRowZero(const std::string& row) {
  static const std::regex pattern("^Proc (\\S+) line ([0-9]+), (.*?) *$");
  std::smatch m;
  const std::string head = row.substr(0, 65);
  if (!std::regex_match(head, m, pattern)) return std::nullopt;
  return RowZeroMessage{m[1], std::stoi(m[2]), m[3]};
}

// Line `line` of a source file of the program.
inline std::string SourceLine(const std::string& file, int line) {
  std::ifstream in(SourcePath(file));
  std::string text;
  for (int i = 0; i < line && std::getline(in, text); ++i) {
  }
  return text;
}

}  // namespace tallimar::testing
