/*
 * Turns the arguments into a CommandLine and, when that names a batch command, runs it and gives
 * back an exit status. Parsing goes in two stages over one reader: the program's own options up to
 * the command word, then that command's options, offered to one option family after another until
 * one takes the argument. Taking the command sets the flags that decide which families answer, so
 * it has to come before them. The run wires failure handlers into the platform, dispatches on the
 * command and turns exceptions into statuses. Parsing only records help, version and directory;
 * acting on them is left to the caller.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "base/clock.h"
#include "base/keys.h"
#include "errors/failure_lines.h"

namespace tallimar {

// The text is kept by hand beside the parser: a command, option, format or date form changed below
// has to be changed here too.
const char* const kCommandLineHelp =
    "Usage: tallimar [-C DIR] [-q] [COMMAND [OPTIONS]]\n"
    "\n"
    "Tallimar imports the transfer log of a bulletin-board communication program\n"
    "(Telemate, Telix or Qmodem) into a table of uploads and downloads, lists and\n"
    "browses them by board, and purges date ranges. Without a COMMAND it runs\n"
    "full-screen in a terminal of at least 80 x 25 characters; with one it runs\n"
    "that command without a terminal, for scripts and cron.\n"
    "\n"
    "  -C, --directory=DIR  use DIR as the data directory (default: the current\n"
    "                       directory); file names given later are relative to it\n"
    "  -q, --quiet          no progress and no notices on standard error\n"
    "      --help           show this text and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Commands:\n"
    "  setup --program=telemate|telix|qmodem --log-dir=PATH [--mono]\n"
    "                  write the settings files, as the Setup command does\n"
    "  update          import the log the settings name, as Update does\n"
    "  export [--format=csv|jsonl] [-o FILE [--force]] [FILTERS]\n"
    "                  the transfers in key order, as CSV (RFC 4180) or JSON Lines\n"
    "  summary [--format=text|csv|jsonl] [-o FILE [--force]] [FILTERS]\n"
    "                  per board: uploads, downloads, total, first and last date\n"
    "  list [-o FILE [--force]]\n"
    "                  the listing exactly as List writes it to a report file\n"
    "  purge --from=DATE --to=DATE [--yes]\n"
    "                  remove the transfers dated in the range; without --yes only\n"
    "                  say how many it would remove\n"
    "  reindex         build the index FLDWN.SIX again from the table\n"
    "\n"
    "Filters: --board=NAME (without regard to case), --from=DATE, --to=DATE\n"
    "(inclusive), --direction=U|D. DATE is YYYY-MM-DD, or MM/DD/YY with 80-99\n"
    "as 1980-1999 and 00-79 as 2000-2079. Data goes to standard output, or with\n"
    "-o FILE into FILE (made whole under a temporary name; an existing file is\n"
    "replaced only with --force, Tallimar's own files never).\n"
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
    "Exit status:\n"
    "  0  done (the full-screen program: left with Exit or Esc; an update that\n"
    "     found no log says so and is done too)\n"
    "  1  a failure (its message is printed), or the terminal cannot be used\n"
    "  2  a usage error\n"
    "  3  the tables are in use by another Tallimar\n"
    "  4  not set up: no settings files (run tallimar once, or tallimar setup)\n"
    "  5  the update journal UPDATE.JNL is damaged: nothing was stored\n";

namespace {

// Options of the form --name=VALUE or --name VALUE, and -x VALUE or -xVALUE.
class ArgReader {
 public:
  // Holds a reference, not a copy, so the vector must outlive the reader. In return, a reference
  // from peek() stays good after the position has moved on.
  explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}
  bool done() const { return i_ >= args_.size(); }
  // Neither peek() nor take() checks the range: call them only while done() is false.
  const std::string& peek() const { return args_[i_]; }
  std::string take() { return args_[i_++]; }
  // When the current argument is the option `long_name` (or `short_name`), takes it and its
  // value into *value and gives true; *missing is set when the value is not there.
  bool Valued(std::string_view long_name, std::string_view short_name, std::string* value,
              bool* missing) {
    const std::string& a = args_[i_];
    // The value is whatever argument comes next, even one that looks like an option: "--board
    // --quiet" gives the board "--quiet".
    if (a == long_name || (!short_name.empty() && a == short_name)) {
      ++i_;
      if (done()) {
        *missing = true;
        // True although there is no value: the option was recognised and taken. *value keeps its
        // old content, so a caller must look at *missing first.
        return true;
      }
      *value = take();
      return true;
    }
    // The '=' must stand right after the name, so "--from=1992-03-05" gives "1992-03-05" while
    // "--fromage" is no match. "--board=" gives an empty value, which is not a missing one.
    if (a.size() > long_name.size() && a.starts_with(long_name) && a[long_name.size()] == '=') {
      *value = a.substr(long_name.size() + 1);
      ++i_;
      return true;
    }
    // The value joined to a short option: "-oout.csv" gives "out.csv". An '=' is not skipped here,
    // so "-o=x" gives "=x".
    if (!short_name.empty() && a.size() > short_name.size() && a.starts_with(short_name) &&
        !a.starts_with("--")) {
      *value = a.substr(short_name.size());
      ++i_;
      return true;
    }
    // Nothing was taken, so the caller can try the same argument against another option.
    return false;
  }

 private:
  const std::vector<std::string>& args_;
  size_t i_ = 0;
};

// Refuses empty text, signs and blanks, which lets the callers pass a checked, short piece to
// std::stoi without an exception.
bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Tells the two forms apart by shape: ten characters with dashes at positions 4 and 7, or else two
// slashes. "1992-3-5" has eight characters and no slash, so it is no date. A text that cannot be
// read gives nullopt, not a blank Date.
std::optional<Date> ParseCommandDate(std::string_view text) {
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && Digits(text.substr(0, 4)) &&
      Digits(text.substr(5, 2)) && Digits(text.substr(8, 2))) {
    const Date d = Date::FromYmd(std::stoi(std::string(text.substr(0, 4))),
                                 std::stoi(std::string(text.substr(5, 2))),
                                 std::stoi(std::string(text.substr(8, 2))));
    // Digits in the right places may still make no date; a blank result becomes nullopt, so
    // callers have one thing to test.
    if (d.blank()) return std::nullopt;
    return d;
  }
  const size_t a = text.find('/');
  // Without a first slash b becomes npos as well, so the one test below covers both a missing
  // first and a missing second slash.
  const size_t b = a == std::string_view::npos ? a : text.find('/', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  // For "03/05/92" the slashes are at 2 and 5, giving "03", "05" and "92". The year runs to the
  // end of the text, so a third slash falls into it and fails the digit test.
  const std::string_view m = text.substr(0, a), d = text.substr(a + 1, b - a - 1),
                         y = text.substr(b + 1);
  // Month and day may have one digit or two. A year of four digits passes as well as one of two;
  // three digits are refused.
  if (!Digits(m) || !Digits(d) || !Digits(y) || m.size() > 2 || d.size() > 2 ||
      (y.size() != 2 && y.size() != 4)) {
    return std::nullopt;
  }
  // Only the shape was checked above; the whole text goes to DateFromText, which settles the
  // century of a two-digit year.
  const Date date = DateFromText(text);
  if (date.blank()) return std::nullopt;
  return date;
}

namespace {

// What one family of options made of the argument at the reader's position.
enum class Parsed {
  kNotMine,  // not an option of this family for this command: the argument stays
  kTaken,    // taken, with its value
  kFailed,   // a usage error, in *error
};

// One reading of the command line into a CommandLine.
class CommandLineParser {
 public:
  CommandLineParser(const std::vector<std::string>& args, CommandLine* line, std::string* error)
      : r_(args), line_(line), error_(error) {}

  // Fills *line_ as it goes, so after false it may hold the options read before the error. False
  // comes with a message in *error_.
  bool Parse() {
    bool finished = false;
    if (!ProgramOptions(&finished)) return false;
    if (finished || r_.done()) return true;  // without a command: the full-screen program
    if (!TakeCommand()) return false;
    while (!r_.done()) {
      const std::string& a = r_.peek();
      // Returns without Complete(), so "purge --help" works although the date range is missing.
      if (a == "--help" || a == "-h") {
        line_->help = true;
        return true;
      }
      if (a == "-q" || a == "--quiet") {
        line_->quiet = true;
        r_.take();
        continue;
      }
      // Each family leaves the argument in place when it answers kNotMine, so the next sees the
      // same one. Families also refuse by command: "list --board=X" passes through all five and is
      // reported as an unknown option for list.
      Parsed parsed = OutputOption();
      if (parsed == Parsed::kNotMine) parsed = FilterOption();
      if (parsed == Parsed::kNotMine) parsed = DateOption();
      if (parsed == Parsed::kNotMine) parsed = PurgeOption();
      if (parsed == Parsed::kNotMine) parsed = SetupOption();
      if (parsed == Parsed::kFailed) return false;
      if (parsed == Parsed::kNotMine) return Unexpected(a);
    }
    return Complete();
  }

 private:
  // The program's own options, up to the command. *finished after --help and --version.
  bool ProgramOptions(bool* finished) {
    while (!r_.done()) {
      const std::string& a = r_.peek();
      if (a == "--help" || a == "-h") {
        line_->help = true;
        *finished = true;
        return true;
      }
      if (a == "--version") {
        line_->version = true;
        *finished = true;
        return true;
      }
      if (a == "-q" || a == "--quiet") {
        line_->quiet = true;
        r_.take();
        continue;
      }
      if (Valued("--directory", "-C")) {
        if (missing_) return Need("-C");
        // Catches "--directory=" and an empty quoted argument, which count as values given.
        if (value_.empty()) return Fail("option -C needs a directory");
        line_->directory = value_;
        continue;
      }
      // Ends the program's options. The next argument is taken as the command even if it begins
      // with a dash; with nothing after it, there is no command.
      if (a == "--") {
        r_.take();
        return true;
      }
      if (a.starts_with("-")) return Fail("unknown option \"" + a + "\"");
      return true;
    }
    return true;
  }

  // Needs an argument at the reader's position. Sets cmd_, filters_ and output_, on which the
  // option families depend, and keeps the typed name for their messages.
  bool TakeCommand() {
    static const struct {
      const char* name;
      Command command;
    } kCommands[] = {{"setup", Command::kSetup},    {"update", Command::kUpdate},
                     {"export", Command::kExport},  {"summary", Command::kSummary},
                     {"list", Command::kList},      {"purge", Command::kPurge},
                     {"reindex", Command::kReindex}};
    name_ = r_.take();
    bool known = false;
    for (const auto& c : kCommands) {
      if (name_ == c.name) {
        line_->command = c.command;
        known = true;
      }
    }
    if (!known) return Fail("unknown command \"" + name_ + "\"");
    cmd_ = line_->command;
    filters_ = cmd_ == Command::kExport || cmd_ == Command::kSummary;
    output_ = filters_ || cmd_ == Command::kList;
    return true;
  }

  // -o FILE and --force, for the commands that write data.
  Parsed OutputOption() {
    if (!output_) return Parsed::kNotMine;
    if (Valued("--output", "-o")) {
      if (missing_) return NeedValue("-o");
      if (value_.empty()) return Failed("option -o needs a file name (- for standard output)");
      // A "-" is stored as typed; its meaning as standard output is not resolved here.
      line_->output.path = value_;
      return Parsed::kTaken;
    }
    if (r_.peek() == "--force") {
      line_->output.force = true;
      r_.take();
      return Parsed::kTaken;
    }
    return Parsed::kNotMine;
  }

  // --format, --board and --direction, for export and summary.
  Parsed FilterOption() {
    if (!filters_) return Parsed::kNotMine;
    if (Valued("--format", "")) {
      if (missing_) return NeedValue("--format");
      // A format counts only with its command: "text" is good for summary, but with export it
      // falls through to the error.
      if (cmd_ == Command::kExport && value_ == "csv") {
        line_->export_format = ExportFormat::kCsv;
      } else if (cmd_ == Command::kExport && value_ == "jsonl") {
        line_->export_format = ExportFormat::kJsonLines;
      } else if (cmd_ == Command::kSummary && value_ == "text") {
        line_->summary_format = SummaryFormat::kText;
      } else if (cmd_ == Command::kSummary && value_ == "csv") {
        line_->summary_format = SummaryFormat::kCsv;
      } else if (cmd_ == Command::kSummary && value_ == "jsonl") {
        line_->summary_format = SummaryFormat::kJsonLines;
      } else {
        return Failed("unknown format \"" + value_ + "\" for " + name_);
      }
      return Parsed::kTaken;
    }
    if (Valued("--board", "")) {
      if (missing_) return NeedValue("--board");
      line_->filter.board = value_;
      return Parsed::kTaken;
    }
    if (Valued("--direction", "")) {
      if (missing_) return NeedValue("--direction");
      if (value_ != "U" && value_ != "D" && value_ != "u" && value_ != "d") {
        return Failed("--direction: \"" + value_ + "\" is neither U nor D");
      }
      // Either case is accepted, but the filter gets a capital: "u" is stored as 'U'.
      line_->filter.direction = value_ == "U" || value_ == "u" ? 'U' : 'D';
      return Parsed::kTaken;
    }
    return Parsed::kNotMine;
  }

  // --from and --to: the filter's range for export and summary, the range of a purge.
  Parsed DateOption() {
    if (!filters_ && cmd_ != Command::kPurge) return Parsed::kNotMine;
    // Tries both names on the same argument; a failed match takes nothing, so the second try still
    // sees it.
    for (const bool from : {true, false}) {
      const char* option = from ? "--from" : "--to";
      if (!Valued(option, "")) continue;
      if (missing_) return NeedValue(option);
      const std::optional<Date> d = ParseCommandDate(value_);
      if (!d) {
        return Failed(std::string(option) + ": \"" + value_ +
                      "\" is not a date (YYYY-MM-DD or MM/DD/YY)");
      }
      // The same option has two destinations: "--from=1992-03-05" sets filter.from for export and
      // summary, but purge_from for purge.
      if (from) {
        (filters_ ? line_->filter.from : line_->purge_from) = d;
      } else {
        (filters_ ? line_->filter.to : line_->purge_to) = d;
      }
      return Parsed::kTaken;
    }
    return Parsed::kNotMine;
  }

  Parsed PurgeOption() {
    if (cmd_ != Command::kPurge || r_.peek() != "--yes") return Parsed::kNotMine;
    line_->yes = true;
    r_.take();
    return Parsed::kTaken;
  }

  // --program, --log-dir and --mono, for setup.
  Parsed SetupOption() {
    if (cmd_ != Command::kSetup) return Parsed::kNotMine;
    if (Valued("--program", "")) {
      if (missing_) return NeedValue("--program");
      if (value_ == "telemate") {
        line_->setup.program = LogProgram::kTelemate;
      } else if (value_ == "telix") {
        line_->setup.program = LogProgram::kTelix;
      } else if (value_ == "qmodem") {
        line_->setup.program = LogProgram::kQmodem;
      } else {
        return Failed("--program: \"" + value_ + "\" is not telemate, telix or qmodem");
      }
      // Noted apart from the value, since setup.program by itself does not tell Complete() whether
      // the option was given.
      program_given_ = true;
      return Parsed::kTaken;
    }
    if (Valued("--log-dir", "")) {
      if (missing_) return NeedValue("--log-dir");
      line_->setup.log_dir = value_;
      dir_given_ = true;
      return Parsed::kTaken;
    }
    if (r_.peek() == "--mono") {
      line_->setup.mono = true;
      r_.take();
      return Parsed::kTaken;
    }
    return Parsed::kNotMine;
  }

  // The options a command cannot do without.
  bool Complete() {
    if (cmd_ == Command::kSetup && (!program_given_ || !dir_given_)) {
      return Fail("setup needs --program and --log-dir");
    }
    // RunBatchCommand dereferences both dates without a test, so a purge must not get past here
    // without them.
    if (cmd_ == Command::kPurge && (!line_->purge_from || !line_->purge_to)) {
      return Fail("purge needs --from and --to");
    }
    return true;
  }

  // A lone "-" is reported as an argument, not as an option.
  bool Unexpected(const std::string& a) {
    if (a.starts_with("-") && a != "-") return Fail("unknown option \"" + a + "\" for " + name_);
    return Fail("unexpected argument \"" + a + "\" for " + name_);
  }

  // Clears missing_ for each try. After a match, test missing_ before value_, which may still hold
  // the previous option's value.
  bool Valued(std::string_view long_name, std::string_view short_name) {
    missing_ = false;
    return r_.Valued(long_name, short_name, &value_, &missing_);
  }
  // The result is constant so that a caller can report and leave in one statement; Failed() and
  // NeedValue() do the same for functions that return Parsed.
  bool Fail(std::string message) {
    *error_ = std::move(message);
    return false;
  }
  bool Need(std::string_view option) {
    return Fail("option " + std::string(option) + " needs a value");
  }
  Parsed Failed(std::string message) {
    Fail(std::move(message));
    return Parsed::kFailed;
  }
  Parsed NeedValue(std::string_view option) {
    Need(option);
    return Parsed::kFailed;
  }

  ArgReader r_;
  CommandLine* line_;
  std::string* error_;
  std::string value_;     // the value of the option just taken
  bool missing_ = false;  // the option just taken had no value after it
  std::string name_;      // the command as typed
  // Means nothing until TakeCommand() has set it.
  Command cmd_{};
  bool filters_ = false;  // the command takes the filters
  bool output_ = false;   // the command writes data to standard output or -o FILE
  bool program_given_ = false, dir_given_ = false;
};

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error) {
  return CommandLineParser(args, line, error).Parse();
}

// Expects a line that ParseCommandLine accepted. The handlers are on the platform only during the
// call.
int RunBatchCommand(Platform& p, const CommandLine& line, BatchOptions options) {
  FailureLines handlers;
  handlers.AddHint("index file corrupted", "FLDWN.SIX does not match the table (tallimar reindex "
                                           "builds it again)");
  p.failures().SetHandlers(&handlers);
  // Declared after handlers, so it is destroyed first: the platform lets go of the handlers before
  // they cease to exist, on every way out.
  struct Unwire {
    Platform& p;
    ~Unwire() { p.failures().SetHandlers(nullptr); }
  } unwire{p};
  // A run without a screen: no start-up settings are asked for, but the record store's are
  // the program's own (deleted records hidden, tables exclusive).
  p.settings() = StartupSettings{};
  // Session and BatchRun are built inside the try, so a ProgramQuit from their constructors also
  // becomes a status, and both are gone before a catch body runs.
  try {
    Session s(p);
    BatchRun run(s, options);
    switch (line.command) {
      case Command::kSetup:
        return BatchSetup(run, line.setup);
      case Command::kUpdate:
        return BatchUpdate(run);
      case Command::kExport:
        return BatchExport(run, line.export_format, line.filter, line.output);
      case Command::kSummary:
        return BatchSummary(run, line.summary_format, line.filter, line.output);
      case Command::kList:
        return BatchList(run, line.output);
      case Command::kPurge:
        return BatchPurge(run, *line.purge_from, *line.purge_to, line.yes);
      case Command::kReindex:
        return BatchReindex(run);
      // The full-screen program is no batch command; reaching here with it ends in the usage
      // status.
      case Command::kScreen:
        break;
    }
    return kExitUsage;
  } catch (const ProgramQuit& quit) {
    if (p.failures().last().info == "multiple errors") {
      std::fputs("tallimar: multiple errors\n", stderr);
    }
    return quit.status();
  } catch (const std::bad_alloc&) {
    // A fixed text, so no string has to be built when memory has run out.
    std::fputs("tallimar: out of memory\n", stderr);
    return kExitFailure;
  }
}

namespace {

// A keyboard with nobody at it: no key is ever pending, and a wait for one is answered at once
// with Esc, the "no" of every question.
class NoKeys : public KeySource {
 public:
  std::optional<int> NextKey(int timeout_ms) override {
    // A timeout of 0 only asks whether a key is there. Any other value, negative ones included,
    // gets Esc without waiting, so an unattended run does not hang on a question.
    if (timeout_ms == 0) return std::nullopt;
    return key::kEsc;
  }
};

// Drops every tone, so a batch run makes no sound.
class Silence : public ToneSink {
 public:
  void Start(double, int) override {}
};

}  // namespace

int RunBatchCommand(const CommandLine& line) {
  SystemClock clock;
  NoKeys keys;
  Silence silence;
  // Declared after the keys, clock and tone sink it is given, and therefore destroyed before them.
  Platform platform(keys, clock, silence);
  BatchOptions options;
  options.quiet = line.quiet;
  // Progress is asked for only when standard error is a terminal, which keeps it out of redirected
  // output such as a cron log.
  options.progress = isatty(STDERR_FILENO) == 1;
  return RunBatchCommand(platform, line, options);
}

}  // namespace tallimar
