// The printer: a sink for console output while printer output is on.
//
// The sink is named by a printer setting, normally the environment variable
// TALLIMAR_PRINTER:
//   "/dev/usb/lp0", "/tmp/out.prn"  a device or file path. A file is created when missing and
//                                   written at its end, so successive listings follow each other;
//                                   a path under /dev/ is never created.
//   "|lp -d office"                 a command, run by /bin/sh, that takes the output on its
//                                   standard input; its standard output is discarded and its
//                                   error output read, so that neither disturbs the screen.
// When the variable is unset or empty: "|lp" when an lp command is on PATH, else "|lpr" when an
// lpr command is, else the file PRINTER.PRN in the printer's directory (the data directory),
// found there without regard to letter case. That file is the program's own: it is opened
// without following a symbolic link and only when it is a regular file (or missing, then made);
// anything else under its name is a printer that is not ready, with the reason.
//
// A device or a file is opened when printer output is turned on and closed when it is turned
// off. Bytes are kept in a buffer and sent in large writes: when the buffer fills, at Flush(), at
// output off and at destruction. A sink that cannot be opened, or that does not take every byte,
// goes to the printer-failure handler (FailureDispatch::ReportPrint) with the line of the call
// that sent them: On, Off, Flush, or the console output that filled the buffer. While the
// handler asks for a retry the printer sends again exactly the bytes the sink has not taken,
// reopening the sink first when it broke (a reader of a FIFO that went away), so nothing is lost
// or sent twice. A sink that stops taking bytes without an error (a full pipe, a busy device)
// counts as refusing them once it has taken nothing for the busy timeout.
//
// A command gets the listing as one print job. From output on, the bytes go to a spool file in
// the printer's directory (made with a name of its own and removed at once, so nothing is left
// behind whatever happens); at output off the command is started with the whole spool file as
// its standard input, and its exit status is taken. A command that ends with a status other than
// 0, is ended by a signal, or neither reads nor ends for the busy timeout (it is then stopped)
// has failed: the printer-failure handler gets the first line of its error output (or, without
// one, the command and its status) as the failure's text, and a retry runs the command on the
// whole spool file again, never on a part of it. A spool file that cannot be made or written (a
// full disk) goes to the handler too, with the reason, and a retry writes exactly what is missing.
//
// Writing to a pipe whose reader is gone must fail with EPIPE rather than end the program, so
// the first Printer makes the process ignore SIGPIPE (when it still has the default action).
// A command gets the default action back before it starts.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/failure.h"
#include "console/text_screen.h"

namespace tallimar {

class Printer : public ConsoleTee {
 public:
  static constexpr const char* kEnvironmentVariable = "TALLIMAR_PRINTER";
  static constexpr const char* kFallbackFile = "PRINTER.PRN";
  // How long a sink may take no bytes before it counts as not ready.
  static constexpr int kDefaultBusyTimeoutMs = 10000;
  // Bytes kept before a write is made.
  static constexpr size_t kBufferSize = 64 * 1024;

  // The setting in TALLIMAR_PRINTER, or DefaultSetting(PATH) when it is unset or empty.
  static std::string SettingFromEnvironment();
  // "|lp" when an executable lp is in one of the directories of `path` (a PATH value), else
  // "|lpr" for lpr, else kFallbackFile.
  static std::string DefaultSetting(std::string_view path);

  // `directory` holds the spool file of a command and the fallback file.
  explicit Printer(FailureDispatch& failures, std::string setting = SettingFromEnvironment(),
                   int busy_timeout_ms = kDefaultBusyTimeoutMs, std::string directory = ".");
  // Turns printer output off as Off() does, except that nothing is reported: a sink that refuses
  // the pending bytes loses them, and a command's job is run once, unless the handler was told of
  // its failure already (the program is ending, or the caller gave up).
  ~Printer() override;
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Printer output on: opens the sink (reporting a failure, retried while the handler asks) and
  // tees the console output of `screen` into the printer. Does nothing when already on.
  void On(Screen& screen, SourceLocation where = SourceLocation::current());
  // Printer output off: stops the tee, sends every pending byte and closes the sink; for a
  // command, runs the print job (see above).
  void Off(SourceLocation where = SourceLocation::current());
  bool on() const { return screen_ != nullptr; }

  // Sends every pending byte now. Failures go to the handler as described above; when the
  // handler gives up (returns false) the pending bytes are dropped.
  void Flush(SourceLocation where = SourceLocation::current());

  // Console bytes from the screen; kept until the buffer fills.
  void ConsoleBytes(std::string_view bytes, SourceLocation where) override;

  const std::string& setting() const { return setting_; }
  // True when the listing goes to the fallback file PRINTER.PRN, no printer being set up.
  bool fallback() const { return fallback_; }
  // Bytes taken from the screen and not yet taken by the sink.
  size_t pending() const { return buffer_.size() - sent_; }

 private:
  // What became of one run of a command's print job.
  struct Job {
    bool ok = false;
    std::string detail;  // why it failed, for the failure's text
  };

  bool command() const { return !setting_.empty() && setting_[0] == '|'; }
  // Opens the sink (for a command, makes the spool file); returns false with errno set when it
  // cannot.
  bool OpenSink();
  // Closes the sink; the spool file goes with it.
  void CloseSink();
  // Tries to send the pending bytes once; returns false with errno set when the sink refused
  // some of them (they stay pending).
  bool SendPending();
  // Opens (when needed) and sends, asking the handler while it fails (a failure names the line
  // `where`); `report` false gives up after the first failure without asking.
  void Deliver(bool report, SourceLocation where);
  // The failure's text for a sink that failed with errno `err`: for a command the spool file's
  // trouble; empty for a device or a file.
  std::string SinkFailure(int err) const;
  // Runs the command once on the whole spool file and waits for it to end.
  Job RunJob();
  // Runs the job, asking the handler while it fails when `report`.
  void PrintJob(bool report, SourceLocation where);

  FailureDispatch& failures_;
  Screen* screen_ = nullptr;  // the screen teed while output is on
  std::string setting_;
  std::string directory_;
  bool fallback_ = false;
  int busy_timeout_ms_;
  int fd_ = -1;               // the device or file; for a command, the spool file
  bool job_pending_ = false;  // the spool file holds a job that has not been run to its end
  std::string buffer_;
  size_t sent_ = 0;  // bytes at the front of buffer_ the sink has taken
};

}  // namespace tallimar
