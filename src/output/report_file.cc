/*
 * Captures console output in a report file, replacing the file that already has the name, letter
 * case aside. Create closes the previous report, derives the disk name and makes an empty file; On
 * then tees the screen into ConsoleBytes, which buffers until kBufferSize is reached. Off stops
 * the tee and writes the buffer but leaves the file open, so a later On continues it, while Close
 * also adds the end-of-file byte and closes it. Bytes reach the disk through WritePending alone.
 */
#include "output/report_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/ascii_case.h"
#include "base/cp437.h"
#include "disk/files.h"
#include "disk/file_ops.h"

namespace tallimar {
namespace {

// The entry of `dir_fd` whose name equals `name` without regard to case: the exact spelling when
// it exists, else the first in byte order, so the choice does not depend on directory order.
std::optional<std::string> FindEntry(int dir_fd, const std::string& name) {
  // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and dir_fd
  // stays usable for the caller. Both share one read position, so another search needs a freshly
  // opened directory.
  const int fd = dup(dir_fd);
  if (fd < 0) return std::nullopt;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* e = readdir(dir)) {
    const std::string_view entry(e->d_name);
    if (!SameIgnoringCase(entry, name)) continue;
    if (entry == name) {
      found = name;
      break;
    }
    // With Report.txt and report.txt on disk and REPORT.TXT asked for, Report.txt wins, as R sorts
    // before r.
    if (!found || entry < *found) found = std::string(entry);
  }
  closedir(dir);
  return found;
}

}  // namespace

std::optional<std::string> ReportFileDiskName(std::string_view name) {
  // The explicit length keeps the NUL in the set; without it the literal would end there.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string disk(name);
  // "REPORT." names the file REPORT, which has no extension.
  if (disk.size() > 1 && disk.back() == '.') disk.pop_back();
  // Tested after the dot is dropped: ".." has become "." and "..." has become "..", and both are
  // refused.
  if (disk.empty() || disk == "." || disk == ".." || name == "." || name == "..") {
    return std::nullopt;
  }
  return Cp437NameToUtf8(disk);
}

bool ReportFileExists(std::string_view name, const std::string& directory) {
  const std::optional<std::string> disk = ReportFileDiskName(name);
  if (!disk) return false;
  const int dir_fd = file_ops::Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return false;
  bool exists = false;
  if (const auto entry = FindEntry(dir_fd, *disk)) {
    // The entry itself: a symbolic link is replaced, whatever it leads to or whether it leads
    // anywhere.
    struct stat st {};
    exists = fstatat(dir_fd, entry->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
  }
  close(dir_fd);
  return exists;
}

ReportFile::ReportFile(FailureDispatch& failures, std::string directory)
    : failures_(failures), directory_(std::move(directory)) {}

ReportFile::~ReportFile() {
  if (screen_ != nullptr) screen_->RemoveTee(this);
  screen_ = nullptr;
  if (fd_ < 0) return;
  if (!eof_queued_) buffer_.push_back(static_cast<char>(kEndOfFile));
  WritePending(false, SourceLocation());
  close(fd_);
}

bool ReportFile::TryCreate(const std::string& disk_name) {
  const int dir_fd = file_ops::Open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return false;
  std::string target = disk_name;
  int err = 0;
  if (auto existing = FindEntry(dir_fd, disk_name)) {
    // The spelling on disk is kept: asking for REPORT.TXT when report.txt is there makes a new
    // report.txt.
    target = *existing;
    struct stat st {};
    const bool there = fstatat(dir_fd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISDIR(st.st_mode)) {
      err = EISDIR;
    } else if (there && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      // A FIFO, a device or a socket is not a file to replace.
      err = EINVAL;
    } else if (unlinkat(dir_fd, target.c_str(), 0) != 0 && errno != ENOENT) {
      err = errno;
    }
  }
  if (err == 0) {
    // The old entry is gone by now, so O_EXCL makes the open fail if another has appeared
    // meanwhile, instead of writing into it.
    fd_ = file_ops::Openat(dir_fd, target.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                 0666);
    if (fd_ < 0) err = errno;
  }
  close(dir_fd);
  if (fd_ < 0) {
    // Set again because close may have changed errno, which Create reads next.
    errno = err;
    return false;
  }
  disk_name_ = target;
  return true;
}

bool ReportFile::Create(std::string_view name, SourceLocation where) {
  Close(where);
  name_ = std::string(name);
  disk_name_.clear();
  eof_queued_ = false;
  std::optional<std::string> disk = ReportFileDiskName(name);
  for (const std::string& refused : refused_) {
    // After a match disk is empty, so it must be tested before each use; each pass below then
    // reports EACCES without trying the disk.
    if (disk && SameIgnoringCase(*disk, Cp437NameToUtf8(refused))) disk.reset();
  }
  while (true) {
    int err = EACCES;  // a refused name is reported as access denied
    if (disk) {
      if (TryCreate(*disk)) return true;
      err = OpenError(directory_ + "/" + *disk, errno);
    }
    if (!failures_.ReportOpen("SET ALTERNATE", name_, err, where)) return false;
  }
}

void ReportFile::On(Screen& screen) {
  if (screen_ != nullptr) return;
  screen_ = &screen;
  screen_->AddTee(this);
}

void ReportFile::Off(SourceLocation where) {
  if (screen_ != nullptr) screen_->RemoveTee(this);
  screen_ = nullptr;
  WritePending(true, where);
}

void ReportFile::Close(SourceLocation where) {
  if (screen_ != nullptr) screen_->RemoveTee(this);
  screen_ = nullptr;
  if (fd_ < 0) return;
  buffer_.push_back(static_cast<char>(kEndOfFile));
  // Set before the write: if reporting a failure leaves by an exception, the file is still open
  // and the destructor must not add a second mark.
  eof_queued_ = true;
  WritePending(true, where);
  close(fd_);
  fd_ = -1;
}

void ReportFile::ConsoleBytes(std::string_view bytes, SourceLocation where) {
  if (fd_ < 0) return;  // the creation was given up: output goes to the screen only
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) WritePending(true, where);
}

bool ReportFile::WritePending(bool report, SourceLocation where) {
  size_t done = 0;
  int err = 0;
  while (done < buffer_.size() && fd_ >= 0) {
    const ssize_t n = file_ops::Write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so the reason is given as a full disk.
    err = n == 0 ? ENOSPC : errno;
    break;
  }
  // After a partial write only the bytes taken are removed, so none of them is sent twice.
  buffer_.erase(0, done);
  if (buffer_.empty()) return true;
  if (!report) {
    buffer_.clear();
    return false;
  }
  failures_.ReportMisc(failures_.WriteError(name_, err), "SET ALTERNATE", where);
}

}  // namespace tallimar
