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
// anything else under its name is a printer that is not ready, with the reason. A print command
// chosen so, not named by the setting, that fails saying it has nowhere to print
// (SaysNoDestination: a spooler installed but no printer set up) counts as no printer either:
// its job goes to PRINTER.PRN, and fallback() is true from then on. A command the setting names
// that fails so is a printer that is not ready, as any other failure.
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
// its standard input, and its exit status is taken. The command shares the spool file's position
// with the printer, so the printer sees how much of the job it has read. A command is waited for
// however long it takes, with two ways out: one that has not read the whole job and reads nothing
// for the busy timeout is stopped (a printer that is not ready), and the watch (SetWatch), asked
// now and then while the command runs, may stop it (the user gave up waiting). A command that
// ends with a status other than 0, is ended by a signal, or is stopped has failed: the
// printer-failure handler gets the first line of its error output (or, without one, the command
// and what became of it) as the failure's text. What a retry does depends on how much of the job
// the command took:
//   - none or part of it: the command runs again on the whole spool file, never on a part of it.
//     When it had read part, the printer may already have printed that part, and the handler is
//     told so (kPartNote) along with the failure's text;
//   - the whole of it: the job is the command's, and a retry goes on without running the command
//     on it again, so a command that fails after taking the job (or that the user stops) never
//     prints a second copy; the handler is told so (kTakenNote).
// A spool file that cannot be made or written (a full disk) goes to the handler too, with the
// reason, and a retry writes exactly what is missing.
//
// Writing to a pipe whose reader is gone must fail with EPIPE rather than end the program, so
// the first Printer makes the process ignore SIGPIPE (when it still has the default action).
// A command gets the default action back before it starts.
#pragma once

#include <sys/types.h>

#include <functional>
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
  // What the printer-failure handler is told of a failed job, beside the failure's text: the
  // command had read part of the job, so a retry may print that part twice...
  static constexpr const char* kPartNote =
      "The printer may have printed part of the listing already";
  // ... or the command had read all of it, and a retry does not send it again.
  static constexpr const char* kTakenNote =
      "The print command has the whole listing: Y goes on without sending it again";
  // The failure's text (after the command) of a command that the watch stopped.
  static constexpr const char* kStoppedByWatch = "stopped by the user";

  // Asked about every 10 ms while a print command runs, with how long it has been running: true
  // stops the command, and its job has failed. An exception from the watch stops the command too
  // and goes on to the caller (not out of the destructor, which drops it).
  using Watch = std::function<bool(int running_ms)>;

  // The setting in TALLIMAR_PRINTER, or DefaultSetting(PATH) when it is unset or empty.
  static std::string SettingFromEnvironment();
  // "|lp" when an executable lp is in one of the directories of `path` (a PATH value), else
  // "|lpr" for lpr, else kFallbackFile.
  static std::string DefaultSetting(std::string_view path);
  // The setting in TALLIMAR_PRINTER, or "" when it is unset or empty: the printer's own choice.
  static std::string UserSetting();

  // `directory` holds the spool file of a command and the fallback file. An empty `setting`:
  // DefaultSetting of the PATH, chosen by the printer itself.
  explicit Printer(FailureDispatch& failures, std::string setting = UserSetting(),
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

  // The watch for the print commands started from now on; an empty one: no way out but the
  // command's end (or its stalling before it has read the whole job).
  void SetWatch(Watch watch) { watch_ = std::move(watch); }

  // Sends every pending byte now. Failures go to the handler as described above; when the
  // handler gives up (returns false) the pending bytes are dropped.
  void Flush(SourceLocation where = SourceLocation::current());

  // Console bytes from the screen; kept until the buffer fills.
  void ConsoleBytes(std::string_view bytes, SourceLocation where) override;

  const std::string& setting() const { return setting_; }
  // True when the listing goes (or went) to the fallback file PRINTER.PRN, no printer being set
  // up.
  bool fallback() const { return fallback_; }
  // Bytes taken from the screen and not yet taken by the sink.
  size_t pending() const { return buffer_.size() - sent_; }

 private:
  // How much of the job a command read.
  enum class Taken { kNothing, kPart, kWhole };
  // What became of one run of a command's print job.
  struct Job {
    bool no_destination = false;  // the command says it has nowhere to print (SaysNoDestination)
    bool ok = false;
    std::string detail;  // why it failed, for the failure's text
    Taken taken = Taken::kNothing;
  };

  bool command() const { return !setting_.empty() && setting_[0] == '|'; }
  // Opens the sink (for a command, makes the spool file); returns false with errno set when it
  // cannot.
  bool OpenSink();
  // Closes the sink; the spool file goes with it.
  void CloseSink();
  // The job in the spool file goes to the fallback file instead of the command, which has
  // nowhere to print; failures of the file are reported as any file's when `report`.
  void JobToFallbackFile(bool report, SourceLocation where);
  // Tries to send the pending bytes once; returns false with errno set when the sink refused
  // some of them (they stay pending).
  bool SendPending();
  // Opens (when needed) and sends, asking the handler while it fails (a failure names the line
  // `where`); `report` false gives up after the first failure without asking. False when it
  // gave up.
  bool Deliver(bool report, SourceLocation where);
  // The failure's text for a sink that failed with errno `err`: for a command the spool file's
  // trouble; empty for a device or a file.
  std::string SinkFailure(int err) const;
  // Runs the command once on the whole spool file and waits for it to end (or stops it).
  Job RunJob();
  // Runs the job, asking the handler while it fails when `report`; a job the command took whole
  // is not run again.
  void PrintJob(bool report, SourceLocation where);

  FailureDispatch& failures_;
  Screen* screen_ = nullptr;  // the screen teed while output is on
  std::string setting_;
  std::string directory_;
  bool chosen_by_program_ = false;  // the setting is DefaultSetting's, not the user's
  bool fallback_ = false;
  int busy_timeout_ms_;
  Watch watch_;
  int fd_ = -1;               // the device or file; for a command, the spool file
  bool job_pending_ = false;  // the spool file holds a job that has not been run to its end
  std::string buffer_;
  size_t sent_ = 0;  // bytes at the front of buffer_ the sink has taken
};

}  // namespace tallimar
