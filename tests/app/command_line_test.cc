// The command line's reading of its arguments: dates, options and their errors.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace tallimar {
namespace {

// The two-digit years pin the turn of the century: 80 reads as 1980 and 79 as 2079. 29 February
// passes in 1992 and 2000 but not in 1900, which is no leap year. Single-digit months and days
// pass only with slashes, and a trailing character refuses the whole text.
TEST(CommandLine, DatesAreIsoOrMonthDayYearByTheTwoDigitYearRule) {
  struct Case {
    const char* text;
    const char* dtos;  // "" when refused
  };
  const Case cases[] = {
      {"1991-07-04", "19910704"}, {"07/04/91", "19910704"}, {"7/4/91", "19910704"},
      {"12/19/26", "20261219"},   {"01/01/80", "19800101"}, {"12/31/79", "20791231"},
      {"02/29/1992", "19920229"}, {"2000-02-29", "20000229"}, {"1900-02-29", ""},
      {"02/29/91", ""},           {"13/01/91", ""},         {"00/00/00", ""},
      {"1991-7-4", ""},           {"07-04-91", ""},         {"07/04/991", ""},
      {"", ""},                   {"1991-07-04x", ""},      {"07/04/91 ", ""},
  };
  for (const Case& c : cases) {
    // A refused date becomes "", so one comparison covers both accepted and refused texts.
    const std::optional<Date> d = ParseCommandDate(c.text);
    EXPECT_EQ(d ? d->Dtos() : std::string(), c.dtos) << '"' << c.text << '"';
  }
}

// The table covers acceptance and the exact error text; the single long command line after it
// checks that the values reach their fields.
TEST(CommandLine, OptionsTakeTheirValuesInEitherFormAndTheCommandsTheirOwnOnly) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // "" when accepted
  };
  const Case cases[] = {
      {{}, ""},
      {{"-C", "/tmp"}, ""},
      {{"-C/tmp", "-q", "export"}, ""},
      {{"--directory=/tmp", "summary", "--format", "jsonl", "-o", "x", "--force"}, ""},
      {{"export", "--board", "ABC", "--from=1991-01-01", "--to", "12/31/91", "-q"}, ""},
      {{"export", "-ofile.csv", "--direction=u"}, ""},
      {{"purge", "--from=1991-01-01", "--to=1991-12-31", "--yes"}, ""},
      {{"setup", "--program=qmodem", "--log-dir", "/x", "--mono"}, ""},
      {{"update", "--yes"}, "unknown option \"--yes\" for update"},
      {{"list", "--format=csv"}, "unknown option \"--format=csv\" for list"},
      {{"reindex", "-o", "x"}, "unknown option \"-o\" for reindex"},
      {{"purge", "--to=1991-12-31"}, "purge needs --from and --to"},
      {{"export", "--from"}, "option --from needs a value"},
      {{"-x"}, "unknown option \"-x\""},
      {{"Export"}, "unknown command \"Export\""},
  };
  for (const Case& c : cases) {
    // A fresh line for each case keeps options from carrying over into the next.
    CommandLine line;
    std::string error;
    // The error is compared only on refusal; on success "" stands in for it, whatever the string
    // holds.
    const bool ok = ParseCommandLine(c.args, &line, &error);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(ok ? std::string() : error, c.error) << joined;
  }
  CommandLine line;
  std::string error;
  // Stops the test on refusal, since the checks below read what the parse filled in.
  ASSERT_TRUE(ParseCommandLine({"-C", "d", "-q", "summary", "--format=csv", "--board=Night Owl",
                                "--to=1995-05-05", "--direction", "D", "-o", "-"},
                               &line, &error));
  EXPECT_EQ(line.directory, "d");
  EXPECT_TRUE(line.quiet);
  EXPECT_EQ(line.command, Command::kSummary);
  EXPECT_EQ(line.summary_format, SummaryFormat::kCsv);
  EXPECT_EQ(line.filter.board, "Night Owl");
  // Only --to was given, so the lower bound must stay unset.
  EXPECT_FALSE(line.filter.from);
  EXPECT_EQ(line.filter.to->Dtos(), "19950505");
  EXPECT_EQ(line.filter.direction, 'D');
  // A lone "-" after -o is taken as its value, not as another option.
  EXPECT_EQ(line.output.path, "-");
}

}  // namespace
}  // namespace tallimar
