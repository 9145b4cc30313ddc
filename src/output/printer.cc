#include "output/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/cp437.h"
#include "disk/files.h"
#include "base/trim.h"
#include "disk/file_ops.h"
#include "output/no_destination.h"

extern char** environ;

namespace tallimar {
namespace {

using Clock = std::chrono::steady_clock;

// Error output of a command kept at most: enough for its first lines.
constexpr size_t kErrorOutputBytes = 4096;
// How often a running command is looked at (and the watch asked).
constexpr int kPollMs = 10;
// How long a command that is stopped gets to end on SIGTERM before SIGKILL ends it.
constexpr int kStopGraceMs = 1000;

// A write to a pipe without a reader must give EPIPE instead of ending the program; and a print
// command's exit status must be there to wait for, which a SIGCHLD ignored by whoever started
// the program would throw away (the command reaped unseen, its failure taken as success).
void PrepareSignals() {
  static const bool done = [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGPIPE, &ignore, nullptr);
    }
    if (sigaction(SIGCHLD, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      struct sigaction standard {};
      standard.sa_handler = SIG_DFL;
      sigemptyset(&standard.sa_mask);
      sigaction(SIGCHLD, &standard, nullptr);
    }
    return true;
  }();
  (void)done;
}

bool IsExecutable(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
}

bool OnPath(std::string_view path, std::string_view command) {
  while (true) {
    const size_t colon = path.find(':');
    // An empty PATH entry names the current directory.
    std::string file(colon == 0 || path.empty() ? std::string_view(".") : path.substr(0, colon));
    file += '/';
    file += command;
    if (IsExecutable(file)) return true;
    if (colon == std::string_view::npos) return false;
    path.remove_prefix(colon + 1);
  }
}

// The first line of `output` that is not blank, as screen text: code page 437, control bytes
// as blanks.
std::string FirstLine(std::string_view output) {
  while (!output.empty()) {
    const size_t lf = output.find('\n');
    const std::string line(Trim(output.substr(0, lf), " \t\r"));
    output = lf == std::string_view::npos ? std::string_view() : output.substr(lf + 1);
    if (line.empty()) continue;
    std::string text = Utf8ToCp437(line);
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    return text;
  }
  return {};
}

// Reads what `fd` (non-blocking) holds now into `out`, up to its limit. False once the writers
// have closed the pipe and all it held is read.
bool ReadAvailable(int fd, std::string& out) {
  char buf[1024];
  while (true) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return false;
    if (n < 0) return true;
    if (out.size() < kErrorOutputBytes) {
      out.append(buf, std::min(static_cast<size_t>(n), kErrorOutputBytes - out.size()));
    }
  }
}

// Stops the command `child` with its process group: SIGTERM, and SIGKILL when it has not ended
// within kStopGraceMs. Returns its status once it has ended.
int StopCommand(pid_t child) {
  kill(-child, SIGTERM);
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
  while (Clock::now() < deadline) {
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child || (r < 0 && errno != EINTR)) return status;
    poll(nullptr, 0, kPollMs);
  }
  kill(-child, SIGKILL);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// DefaultSetting for the PATH of this process.
std::string DefaultForPath() {
  const char* path = std::getenv("PATH");
  return Printer::DefaultSetting(path != nullptr ? path : "/usr/bin:/bin");
}

}  // namespace

std::string Printer::SettingFromEnvironment() {
  const std::string setting = UserSetting();
  return setting.empty() ? DefaultForPath() : setting;
}

std::string Printer::UserSetting() {
  const char* setting = std::getenv(kEnvironmentVariable);
  return setting != nullptr ? setting : "";
}

std::string Printer::DefaultSetting(std::string_view path) {
  if (OnPath(path, "lp")) return "|lp";
  if (OnPath(path, "lpr")) return "|lpr";
  return kFallbackFile;
}

Printer::Printer(FailureDispatch& failures, std::string setting, int busy_timeout_ms,
                 std::string directory)
    : failures_(failures),
      setting_(std::move(setting)),
      directory_(std::move(directory)),
      busy_timeout_ms_(busy_timeout_ms) {
  PrepareSignals();
  buffer_.reserve(kBufferSize);
  if (setting_.empty()) {
    chosen_by_program_ = true;
    setting_ = DefaultForPath();
  }
  if (setting_ == kFallbackFile) {
    // No printer: the file in the printer's directory, under the spelling it has there.
    fallback_ = true;
    setting_ = FileSystem(std::string_view(), directory_).Resolve(kFallbackFile);
  }
}

Printer::~Printer() {
  if (screen_ != nullptr) screen_->RemoveTee(this);
  screen_ = nullptr;
  if (pending() > 0) Deliver(false, SourceLocation());
  try {
    if (job_pending_) PrintJob(false, SourceLocation());
  } catch (...) {
    // The watch failed (the terminal is gone): the command is stopped, and the program ends.
  }
  CloseSink();
}

void Printer::On(Screen& screen, SourceLocation where) {
  if (screen_ != nullptr) return;
  while (fd_ < 0 && !OpenSink()) {
    if (!failures_.ReportPrint(SinkFailure(errno), where)) break;
  }
  screen_ = &screen;
  screen_->AddTee(this);
}

void Printer::Off(SourceLocation where) {
  if (screen_ != nullptr) screen_->RemoveTee(this);
  screen_ = nullptr;
  Flush(where);
  if (job_pending_) PrintJob(true, where);
  CloseSink();
}

void Printer::Flush(SourceLocation where) { Deliver(true, where); }

void Printer::ConsoleBytes(std::string_view bytes, SourceLocation where) {
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) Flush(where);
}

bool Printer::Deliver(bool report, SourceLocation where) {
  bool delivered = true;
  while (pending() > 0) {
    if ((fd_ >= 0 || OpenSink()) && SendPending()) break;
    const int err = errno;
    // A broken pipe cannot take anything more: the retry starts with a new sink. (A spool file
    // keeps what it has taken.)
    if (err == EPIPE) CloseSink();
    // A spool file that did not take the whole listing holds no job to print: unless the user
    // retries, the part it holds is never printed (not even by a program that ends after N).
    const bool job = job_pending_;
    job_pending_ = false;
    if (!report || !failures_.ReportPrint(SinkFailure(err), where)) {
      delivered = false;
      break;
    }
    job_pending_ = job;
  }
  // Sent, or given up: either way nothing stays pending.
  buffer_.clear();
  sent_ = 0;
  return delivered;
}

std::string Printer::SinkFailure(int err) const {
  if (fallback_) {
    // What stands under the name when it is no file to add to (ELOOP: a symbolic link).
    const char* why = err == ELOOP ? "a symbolic link, not a file"
                      : err == EINVAL || err == ENXIO ? "not a regular file"
                                                      : std::strerror(err);
    return std::string(kFallbackFile) + ": " + why;
  }
  if (!command()) return {};
  return "print spool file in " + directory_ + ": " + std::strerror(err);
}

bool Printer::OpenSink() {
  if (command()) {
    std::string name = directory_ + "/.tallimar-print-XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    file_ops::Unlink(name.c_str());  // the open file is the spool; no name is left behind
    return true;
  }
  if (fallback_) {
    // The data directory's own printer file, opened as the report file is: never through a
    // symbolic link, and only when what stands there is a regular file.
    fd_ = OpenOwnFile(setting_, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW);
    return fd_ >= 0;
  }
  int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // A device that is missing is a printer that is not there, never a file to create.
  if (setting_.rfind("/dev/", 0) != 0) flags |= O_CREAT;
  fd_ = file_ops::Open(setting_.c_str(), flags, 0666);
  return fd_ >= 0;
}

void Printer::CloseSink() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  job_pending_ = false;
}

void Printer::JobToFallbackFile(bool report, SourceLocation where) {
  const int spool = fd_;
  fd_ = -1;
  job_pending_ = false;
  fallback_ = true;
  setting_ = FileSystem(std::string_view(), directory_).Resolve(kFallbackFile);
  // The spool file, a buffer at a time, through the file's own sending.
  off_t at = 0;
  while (true) {
    buffer_.resize(kBufferSize);
    sent_ = 0;
    const ssize_t n = file_ops::Pread(spool, buffer_.data(), kBufferSize, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = "print spool file in " + directory_ + ": " + std::strerror(errno);
      buffer_.clear();
      if (report && failures_.ReportPrint(why, where)) continue;
      break;
    }
    buffer_.resize(static_cast<size_t>(n));
    if (n == 0 || !Deliver(report, where)) break;
    at += n;
  }
  buffer_.clear();
  sent_ = 0;
  close(spool);
}

bool Printer::SendPending() {
  while (sent_ < buffer_.size()) {
    const ssize_t n = file_ops::Write(fd_, buffer_.data() + sent_, buffer_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<size_t>(n);
      if (command()) job_pending_ = true;
      continue;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The sink is busy: wait for it to take bytes again, at most the busy timeout.
    pollfd p{fd_, POLLOUT, 0};
    int r;
    do {
      r = poll(&p, 1, busy_timeout_ms_);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      errno = EAGAIN;
      return false;
    }
    if (r < 0) return false;
    // Ready, or hung up: the next write tells which.
  }
  return true;
}

void Printer::PrintJob(bool report, SourceLocation where) {
  while (job_pending_) {
    // Whatever ends this pass (the handler's quit, an exception from the watch) leaves no job
    // behind: a failed job told to the handler is the user's to retry, and a program that ends
    // after N, or that the watch leaves, does not run it again.
    job_pending_ = false;
    const Job job = RunJob();
    if (job.no_destination && chosen_by_program_) {
      JobToFallbackFile(report, where);
      return;
    }
    if (job.ok || !report) return;
    const char* note = job.taken == Taken::kWhole  ? kTakenNote
                       : job.taken == Taken::kPart ? kPartNote
                                                   : "";
    if (!failures_.ReportPrint(job.detail, note, where)) return;
    // The command has the whole job: whatever it made of it, running it again could only print
    // a second copy.
    if (job.taken == Taken::kWhole) return;
    job_pending_ = true;
  }
}

Printer::Job Printer::RunJob() {
  const std::string command(Trim(std::string_view(setting_).substr(1)));
  Job job;
  const off_t size = lseek(fd_, 0, SEEK_END);
  if (size < 0 || lseek(fd_, 0, SEEK_SET) != 0) {
    job.detail = SinkFailure(errno);
    return job;
  }
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) {
    job.detail = command + ": " + std::strerror(errno);
    return job;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd_, 0);  // the whole spool file, from its start
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A group of its own, so that a command that has to be stopped is stopped with its children.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t child = -1;
  const int rc = posix_spawn(&child, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(errors[1]);
  if (rc != 0) {
    close(errors[0]);
    job.detail = command + ": " + std::strerror(rc);
    return job;
  }
  fcntl(errors[0], F_SETFL, fcntl(errors[0], F_GETFL) | O_NONBLOCK);

  // Wait for the command to end, reading its error output meanwhile (a full pipe would hold it
  // up). The command shares the spool file's position with this process, so its reading shows.
  // Until it has read the whole job, one that reads nothing for the busy timeout is stopped; once
  // it has, it is waited for however long it takes. The watch may stop it at any time.
  std::string output;
  int status = 0;
  enum class Stop { kNone, kStalled, kWatch } stop = Stop::kNone;
  std::exception_ptr watch_failure;
  int wait_error = 0;
  bool error_pipe_open = true;
  off_t read_to = 0;
  const auto started = Clock::now();
  auto deadline = started + std::chrono::milliseconds(busy_timeout_ms_);
  while (true) {
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) break;
    if (r < 0 && errno != EINTR) {
      wait_error = errno;
      break;
    }
    const auto now = Clock::now();
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at != read_to) {
      read_to = at;
      deadline = now + std::chrono::milliseconds(busy_timeout_ms_);
    }
    if (read_to < size && now >= deadline) stop = Stop::kStalled;
    if (stop == Stop::kNone && watch_) {
      const auto running =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
      try {
        if (watch_(static_cast<int>(running))) stop = Stop::kWatch;
      } catch (...) {
        watch_failure = std::current_exception();
        stop = Stop::kWatch;
      }
    }
    if (stop != Stop::kNone) {
      status = StopCommand(child);
      break;
    }
    // Once the command has closed its error output, the wait is the poll's timeout alone.
    pollfd p{error_pipe_open ? errors[0] : -1, POLLIN, 0};
    if (poll(&p, 1, kPollMs) > 0 && !ReadAvailable(errors[0], output)) error_pipe_open = false;
  }
  ReadAvailable(errors[0], output);
  close(errors[0]);
  if (watch_failure) std::rethrow_exception(watch_failure);

  // How much of the job the command read, as the shared position shows it at its end.
  const off_t at_end = lseek(fd_, 0, SEEK_CUR);
  job.taken = at_end >= size ? Taken::kWhole : at_end > 0 ? Taken::kPart : Taken::kNothing;
  if (wait_error != 0) {
    job.detail = command + ": " + std::strerror(wait_error);
    return job;
  }
  if (stop == Stop::kNone && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    job.ok = true;
    return job;
  }
  if (stop == Stop::kStalled) {
    job.detail = command + ": did not end, stopped";
  } else if (stop == Stop::kWatch) {
    job.detail = command + ": " + kStoppedByWatch;
  } else if (std::string line = FirstLine(output); !line.empty()) {
    job.detail = std::move(line);
  } else if (WIFEXITED(status)) {
    job.detail = command + ": exit status " + std::to_string(WEXITSTATUS(status));
  } else {
    job.detail = command + ": ended by signal " + std::to_string(WTERMSIG(status));
  }
  job.no_destination = WIFEXITED(status) && SaysNoDestination(WEXITSTATUS(status), output);
  return job;
}

}  // namespace tallimar
