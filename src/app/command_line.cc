#include "app/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "base/clock.h"
#include "base/keys.h"
#include "errors/failure_lines.h"

namespace tallimar {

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
  explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}
  bool done() const { return i_ >= args_.size(); }
  const std::string& peek() const { return args_[i_]; }
  std::string take() { return args_[i_++]; }
  // When the current argument is the option `long_name` (or `short_name`), takes it and its
  // value into *value and gives true; *missing is set when the value is not there.
  bool Valued(std::string_view long_name, std::string_view short_name, std::string* value,
              bool* missing) {
    const std::string& a = args_[i_];
    if (a == long_name || (!short_name.empty() && a == short_name)) {
      ++i_;
      if (done()) {
        *missing = true;
        return true;
      }
      *value = take();
      return true;
    }
    if (a.size() > long_name.size() && a.starts_with(long_name) && a[long_name.size()] == '=') {
      *value = a.substr(long_name.size() + 1);
      ++i_;
      return true;
    }
    if (!short_name.empty() && a.size() > short_name.size() && a.starts_with(short_name) &&
        !a.starts_with("--")) {
      *value = a.substr(short_name.size());
      ++i_;
      return true;
    }
    return false;
  }

 private:
  const std::vector<std::string>& args_;
  size_t i_ = 0;
};

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<Date> ParseCommandDate(std::string_view text) {
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && Digits(text.substr(0, 4)) &&
      Digits(text.substr(5, 2)) && Digits(text.substr(8, 2))) {
    const Date d = Date::FromYmd(std::stoi(std::string(text.substr(0, 4))),
                                 std::stoi(std::string(text.substr(5, 2))),
                                 std::stoi(std::string(text.substr(8, 2))));
    if (d.blank()) return std::nullopt;
    return d;
  }
  const size_t a = text.find('/');
  const size_t b = a == std::string_view::npos ? a : text.find('/', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string_view m = text.substr(0, a), d = text.substr(a + 1, b - a - 1),
                         y = text.substr(b + 1);
  if (!Digits(m) || !Digits(d) || !Digits(y) || m.size() > 2 || d.size() > 2 ||
      (y.size() != 2 && y.size() != 4)) {
    return std::nullopt;
  }
  const Date date = DateFromText(text);
  if (date.blank()) return std::nullopt;
  return date;
}

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error) {
  ArgReader r(args);
  std::string value;
  bool missing = false;
  auto need = [&](std::string_view option) {
    *error = "option " + std::string(option) + " needs a value";
    return false;
  };
  // The program's own options, up to the command.
  while (!r.done()) {
    const std::string& a = r.peek();
    if (a == "--help" || a == "-h") {
      line->help = true;
      return true;
    }
    if (a == "--version") {
      line->version = true;
      return true;
    }
    if (a == "-q" || a == "--quiet") {
      line->quiet = true;
      r.take();
      continue;
    }
    if (r.Valued("--directory", "-C", &value, &missing)) {
      if (missing) return need("-C");
      if (value.empty()) {
        *error = "option -C needs a directory";
        return false;
      }
      line->directory = value;
      continue;
    }
    if (a == "--") {
      r.take();
      break;
    }
    if (a.starts_with("-")) {
      *error = "unknown option \"" + a + "\"";
      return false;
    }
    break;
  }
  if (r.done()) return true;  // the full-screen program

  static const struct {
    const char* name;
    Command command;
  } kCommands[] = {{"setup", Command::kSetup},     {"update", Command::kUpdate},
                   {"export", Command::kExport},   {"summary", Command::kSummary},
                   {"list", Command::kList},       {"purge", Command::kPurge},
                   {"reindex", Command::kReindex}};
  const std::string name = r.take();
  bool known = false;
  for (const auto& c : kCommands) {
    if (name == c.name) {
      line->command = c.command;
      known = true;
    }
  }
  if (!known) {
    *error = "unknown command \"" + name + "\"";
    return false;
  }
  const Command cmd = line->command;
  const bool filters = cmd == Command::kExport || cmd == Command::kSummary;
  const bool output = filters || cmd == Command::kList;
  bool program_given = false, dir_given = false;
  while (!r.done()) {
    const std::string& a = r.peek();
    if (a == "--help" || a == "-h") {
      line->help = true;
      return true;
    }
    if (a == "-q" || a == "--quiet") {
      line->quiet = true;
      r.take();
      continue;
    }
    if (output && r.Valued("--output", "-o", &value, &missing)) {
      if (missing) return need("-o");
      if (value.empty()) {
        *error = "option -o needs a file name (- for standard output)";
        return false;
      }
      line->output.path = value;
      continue;
    }
    if (output && a == "--force") {
      line->output.force = true;
      r.take();
      continue;
    }
    if (filters && r.Valued("--format", "", &value, &missing)) {
      if (missing) return need("--format");
      if (cmd == Command::kExport && value == "csv") {
        line->export_format = ExportFormat::kCsv;
      } else if (cmd == Command::kExport && value == "jsonl") {
        line->export_format = ExportFormat::kJsonLines;
      } else if (cmd == Command::kSummary && value == "text") {
        line->summary_format = SummaryFormat::kText;
      } else if (cmd == Command::kSummary && value == "csv") {
        line->summary_format = SummaryFormat::kCsv;
      } else if (cmd == Command::kSummary && value == "jsonl") {
        line->summary_format = SummaryFormat::kJsonLines;
      } else {
        *error = "unknown format \"" + value + "\" for " + name;
        return false;
      }
      continue;
    }
    if (filters && r.Valued("--board", "", &value, &missing)) {
      if (missing) return need("--board");
      line->filter.board = value;
      continue;
    }
    if ((filters || cmd == Command::kPurge) && (r.Valued("--from", "", &value, &missing))) {
      if (missing) return need("--from");
      const std::optional<Date> d = ParseCommandDate(value);
      if (!d) {
        *error = "--from: \"" + value + "\" is not a date (YYYY-MM-DD or MM/DD/YY)";
        return false;
      }
      (filters ? line->filter.from : line->purge_from) = d;
      continue;
    }
    if ((filters || cmd == Command::kPurge) && (r.Valued("--to", "", &value, &missing))) {
      if (missing) return need("--to");
      const std::optional<Date> d = ParseCommandDate(value);
      if (!d) {
        *error = "--to: \"" + value + "\" is not a date (YYYY-MM-DD or MM/DD/YY)";
        return false;
      }
      (filters ? line->filter.to : line->purge_to) = d;
      continue;
    }
    if (filters && r.Valued("--direction", "", &value, &missing)) {
      if (missing) return need("--direction");
      if (value != "U" && value != "D" && value != "u" && value != "d") {
        *error = "--direction: \"" + value + "\" is neither U nor D";
        return false;
      }
      line->filter.direction = value == "U" || value == "u" ? 'U' : 'D';
      continue;
    }
    if (cmd == Command::kPurge && a == "--yes") {
      line->yes = true;
      r.take();
      continue;
    }
    if (cmd == Command::kSetup && r.Valued("--program", "", &value, &missing)) {
      if (missing) return need("--program");
      if (value == "telemate") {
        line->setup.program = LogProgram::kTelemate;
      } else if (value == "telix") {
        line->setup.program = LogProgram::kTelix;
      } else if (value == "qmodem") {
        line->setup.program = LogProgram::kQmodem;
      } else {
        *error = "--program: \"" + value + "\" is not telemate, telix or qmodem";
        return false;
      }
      program_given = true;
      continue;
    }
    if (cmd == Command::kSetup && r.Valued("--log-dir", "", &value, &missing)) {
      if (missing) return need("--log-dir");
      line->setup.log_dir = value;
      dir_given = true;
      continue;
    }
    if (cmd == Command::kSetup && a == "--mono") {
      line->setup.mono = true;
      r.take();
      continue;
    }
    if (a.starts_with("-") && a != "-") {
      *error = "unknown option \"" + a + "\" for " + name;
    } else {
      *error = "unexpected argument \"" + a + "\" for " + name;
    }
    return false;
  }
  if (cmd == Command::kSetup && (!program_given || !dir_given)) {
    *error = "setup needs --program and --log-dir";
    return false;
  }
  if (cmd == Command::kPurge && (!line->purge_from || !line->purge_to)) {
    *error = "purge needs --from and --to";
    return false;
  }
  return true;
}

int RunBatchCommand(Platform& p, const CommandLine& line, BatchOptions options) {
  FailureLines handlers;
  handlers.AddHint("index file corrupted", "FLDWN.SIX does not match the table (tallimar reindex "
                                           "builds it again)");
  p.failures().SetHandlers(&handlers);
  struct Unwire {
    Platform& p;
    ~Unwire() { p.failures().SetHandlers(nullptr); }
  } unwire{p};
  // A run without a screen: no start-up settings are asked for, but the record store's are
  // the program's own (deleted records hidden, tables exclusive).
  p.settings() = StartupSettings{};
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
    if (timeout_ms == 0) return std::nullopt;
    return key::kEsc;
  }
};

class Silence : public ToneSink {
 public:
  void Start(double, int) override {}
};

}  // namespace

int RunBatchCommand(const CommandLine& line) {
  SystemClock clock;
  NoKeys keys;
  Silence silence;
  Platform platform(keys, clock, silence);
  BatchOptions options;
  options.quiet = line.quiet;
  options.progress = isatty(STDERR_FILENO) == 1;
  return RunBatchCommand(platform, line, options);
}

}  // namespace tallimar
