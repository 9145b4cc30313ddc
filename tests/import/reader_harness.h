// Running a log reader over lines in memory and collecting what it hands to the store step.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "import/log_reader.h"
#include "import/reader_vars.h"
#include "import/staging_cursor.h"
#include "support/files.h"
#include "support/text.h"

namespace tallimar::testing {

// The lines of a log in the source tree (a path such as "tests/fixtures/x.use"), split at CR LF.
// A last line without CR LF counts; a Ctrl-Z ends the log.
inline std::vector<std::string> LogLines(std::string_view path) {
  const std::filesystem::path full = SourcePath(path);
  EXPECT_TRUE(std::filesystem::exists(full)) << "cannot open " << full;
  std::string text = ReadFile(full);
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The 30-character board name of a connection line.
inline std::string Board(std::string_view name) { return Fit(name, 30); }

// One call of the store step, as the variables stood.
struct Stored {
  std::string MBBS, MFLE, MUPDWN, TDATE, MTIME, UPD;  // TDATE as YYYYMMDD, blanks when blank
  bool operator==(const Stored&) const = default;
};

inline void PrintTo(const Stored& s, std::ostream* os) {
  *os << "{'" << s.MBBS << "', '" << s.MFLE << "', " << s.MUPDWN << ", '" << s.TDATE << "', '"
      << s.MTIME << "', " << s.UPD << "}";
}

// What a reader stored, with the echo line of every transfer and the variables at the end.
struct ReadResult {
  std::vector<Stored> stored;
  std::vector<std::string> echoes;
  ReaderVars vars;
  bool ended_at_eof = false;
};

inline ReadResult Read(LogProgram program, const std::vector<std::string>& lines,
                       std::size_t width = LinesCursor::kDefaultWidth) {
  LinesCursor cursor(lines, width);
  ReadResult result;
  ReadLog(program, cursor, result.vars, [&](const ReaderVars& v) {
    result.stored.push_back({v.MBBS, v.MFLE, v.MUPDWN, v.TDATE.Dtos(), v.MTIME, v.UPD});
    result.echoes.push_back(EchoLine(v));
  });
  result.ended_at_eof = cursor.Eof();
  return result;
}

// What the reader of `program` stores from a log of the tests' own in tests/fixtures/.
inline ReadResult ReadFixture(LogProgram program, std::string_view name) {
  return Read(program, LogLines("tests/fixtures/" + std::string(name)));
}

}  // namespace tallimar::testing
