/*
 * Collects a command's bytes in a buffer and sends them to standard output or to a temporary file
 * that gets the target's name only in Commit. The constructor makes its checks first, so a refused
 * target ends the run before any data is produced. Commit has to be the last call: without it a
 * partly filled buffer is never written and the destructor deletes the temporary file. An empty
 * target_ stands for standard output.
 */
#include "commands/batch_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/ascii_case.h"
#include "base/cp437.h"
#include "disk/file_ops.h"
#include "import/log_files.h"
#include "listing/report_name.h"
#include "platform/platform.h"

namespace tallimar {
namespace {

// The directory as the system names it after every link, or "" when it cannot be found.
std::string RealDirectory(const std::string& dir) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(dir.empty() ? "." : dir, ec);
  return ec ? std::string() : real.string();
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program's own file that `path` names, or "".
std::string OwnFileNamed(Session& s, const std::string& path) {
  const std::string dir = RealDirectory(DirectoryOf(path));
  // Two directories that cannot be resolved would both be "" and compare equal below, so an
  // unresolved one stops here.
  if (dir.empty()) return {};
  const std::string name = BaseName(path);
  Platform& p = s.platform;
  // Both sides are resolved through links, so a path that reaches the data directory by a link or
  // ".." is recognised too.
  if (dir == RealDirectory(p.files().current_dir())) {
    for (const std::string& own : ProgramFileNames()) {
      if (SameIgnoringCase(Cp437NameToUtf8(own), name)) return own;
    }
  }
  // The logs and their archives in the log directory, whichever program is chosen.
  if (!s.DRV.empty() && dir == RealDirectory(DirectoryOf(p.files().Resolve(s.DRV + "X")))) {
    static const char* const kLogNames[] = {"TM.USE",    "TM.OLD",     "TELIX.USE",
                                            "TELIX.OLD", "QMODEM.LOG", "QMODEM.OLD"};
    for (const char* own : kLogNames) {
      if (SameIgnoringCase(own, name)) return own;
    }
  }
  return {};
}

}  // namespace

BatchOutput::BatchOutput(BatchRun& run, const OutputTarget& target)
    : run_(run), force_(target.force) {
  // Drain flushes only after an append has reached kBufferSize; the extra 4096 bytes let a last
  // piece of that size fit without reallocating.
  buffer_.reserve(kBufferSize + 4096);
  if (target.path.empty() || target.path == "-") {
    shown_ = "standard output";
    return;
  }
  target_ = target.path;
  shown_ = target.path;
  if (target_.back() == '/') run_.Fail(kExitFailure, shown_ + ": is a directory");
  const std::string own = OwnFileNamed(run_.session, target_);
  if (!own.empty()) {
    run_.Fail(kExitFailure, shown_ + ": is Tallimar's own file " + own + ", not replaced");
  }
  struct stat st;
  // lstat looks at a symbolic link itself, so a link is refused as not regular, even with force
  // and even when it leads nowhere.
  if (lstat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) run_.Fail(kExitFailure, shown_ + ": not a regular file, not replaced");
    if (!force_) run_.Fail(kExitFailure, shown_ + ": already exists (--force replaces it)");
  } else if (errno != ENOENT) {
    run_.Fail(kExitFailure, shown_ + ": " + std::strerror(errno));
  }
  // mkostemp writes the chosen name over the X's, so it needs a writable array ending in NUL.
  // Being beside the target keeps the later rename or link within one directory.
  std::vector<char> name(target_.begin(), target_.end());
  const char suffix[] = ".tmpXXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // with its NUL
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) run_.Fail(kExitFailure, shown_ + ": cannot be created: " + std::strerror(errno));
  fd_.Reset(fd);
  temporary_ = name.data();
  // mkostemp creates the file with mode 0600. The umask can be read only by setting it, so it is
  // put back at once; a mask of 027 gives 0640.
  fchmod(fd, 0644 & ~[] {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }());
}

BatchOutput::~BatchOutput() {
  if (!temporary_.empty() && !committed_) {
    fd_.Reset();
    file_ops::Unlink(temporary_.c_str());
  }
}

// Clearing temporary_ keeps the destructor, which runs when Fail throws, from unlinking the same
// name again.
void BatchOutput::Failed(int err) {
  if (!temporary_.empty()) {
    fd_.Reset();
    file_ops::Unlink(temporary_.c_str());
    temporary_.clear();
  }
  run_.Fail(kExitFailure, shown_ + ": write error: " + std::strerror(err));
}

void BatchOutput::Flush() {
  if (buffer_.empty()) return;
  const int fd = target_.empty() ? STDOUT_FILENO : fd_.get();
  if (const int err = WriteAll(fd, buffer_); err != 0) Failed(err);
  buffer_.clear();
}

void BatchOutput::Commit() {
  Flush();
  if (target_.empty()) return;
  // The data is synced and closed before the file gets its final name, so that name never stands
  // for bytes that failed to reach the disk.
  if (const int err = SyncFd(fd_.get()); err != 0) Failed(err);
  if (const int err = fd_.Close(); err != 0) Failed(err);
  if (force_) {
    if (file_ops::Rename(temporary_.c_str(), target_.c_str()) != 0) Failed(errno);
  } else {
    // A file that appeared meanwhile is not replaced either: the link fails on it.
    if (link(temporary_.c_str(), target_.c_str()) != 0) {
      // Saved first, because Unlink may change errno.
      const int err = errno;
      file_ops::Unlink(temporary_.c_str());
      temporary_.clear();
      if (err == EEXIST) run_.Fail(kExitFailure, shown_ + ": already exists (--force replaces it)");
      run_.Fail(kExitFailure, shown_ + ": cannot be created: " + std::strerror(err));
    }
    file_ops::Unlink(temporary_.c_str());
  }
  committed_ = true;
  SyncDirectoryOf(target_);
}

}  // namespace tallimar
