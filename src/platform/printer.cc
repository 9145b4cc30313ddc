#include "platform/printer.h"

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
#include <thread>

extern char** environ;

namespace tallimar {
namespace {

// A write to a pipe without a reader must give EPIPE instead of ending the program.
void IgnoreSigpipe() {
  static const bool done = [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGPIPE, &ignore, nullptr);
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

bool IsCommand(const std::string& setting) { return !setting.empty() && setting[0] == '|'; }

// Starts `command` under /bin/sh with the read end of a new pipe as its standard input; gives
// the write end, or -1 with errno set.
int SpawnCommand(const std::string& command, pid_t& child) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  const int rc = posix_spawn(&child, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    child = -1;
    errno = rc;
    return -1;
  }
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  return fds[1];
}

}  // namespace

std::string Printer::SettingFromEnvironment() {
  const char* setting = std::getenv(kEnvironmentVariable);
  if (setting != nullptr && *setting != '\0') return setting;
  const char* path = std::getenv("PATH");
  return DefaultSetting(path != nullptr ? path : "/usr/bin:/bin");
}

std::string Printer::DefaultSetting(std::string_view path) {
  if (OnPath(path, "lp")) return "|lp";
  if (OnPath(path, "lpr")) return "|lpr";
  return kFallbackFile;
}

Printer::Printer(FailureDispatch& failures, std::string setting, int busy_timeout_ms)
    : failures_(failures), setting_(std::move(setting)), busy_timeout_ms_(busy_timeout_ms) {
  IgnoreSigpipe();
  buffer_.reserve(kBufferSize);
}

Printer::~Printer() {
  if (screen_ != nullptr) screen_->RemoveTee(this);
  screen_ = nullptr;
  if (pending() > 0) Deliver(false, SourceLocation());
  CloseSink();
}

void Printer::On(Screen& screen, SourceLocation where) {
  if (screen_ != nullptr) return;
  while (fd_ < 0 && !OpenSink()) {
    if (!failures_.ReportPrint(where)) break;
  }
  screen_ = &screen;
  screen_->AddTee(this);
}

void Printer::Off(SourceLocation where) {
  if (screen_ != nullptr) screen_->RemoveTee(this);
  screen_ = nullptr;
  Flush(where);
  CloseSink();
}

void Printer::Flush(SourceLocation where) { Deliver(true, where); }

void Printer::ConsoleBytes(std::string_view bytes, SourceLocation where) {
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) Flush(where);
}

void Printer::Deliver(bool report, SourceLocation where) {
  while (pending() > 0) {
    if ((fd_ >= 0 || OpenSink()) && SendPending()) break;
    // A broken pipe cannot take anything more: the retry starts with a new sink.
    if (errno == EPIPE) CloseSink();
    if (!report || !failures_.ReportPrint(where)) break;
  }
  // Sent, or given up: either way nothing stays pending.
  buffer_.clear();
  sent_ = 0;
}

bool Printer::OpenSink() {
  if (IsCommand(setting_)) {
    fd_ = SpawnCommand(setting_.substr(1), child_);
    return fd_ >= 0;
  }
  int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // A device that is missing is a printer that is not there, never a file to create.
  if (setting_.rfind("/dev/", 0) != 0) flags |= O_CREAT;
  fd_ = open(setting_.c_str(), flags, 0666);
  return fd_ >= 0;
}

void Printer::CloseSink() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (child_ < 0) return;
  // The command now sees the end of its input. Give it the busy timeout to finish; one that
  // does not is left to run on its own rather than hold the program.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms_);
  while (true) {
    const pid_t r = waitpid(child_, nullptr, WNOHANG);
    if (r != 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  child_ = -1;
}

bool Printer::SendPending() {
  while (sent_ < buffer_.size()) {
    const ssize_t n = write(fd_, buffer_.data() + sent_, buffer_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<size_t>(n);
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

}  // namespace tallimar
