#include "disk/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "disk/crash_point.h"
#include "disk/file_ops.h"
#include "disk/files.h"

namespace tallimar {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int WriteAllAt(int fd, std::string_view bytes, uint64_t offset) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t put = file_ops::Pwrite(fd, p, left, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    p += put;
    left -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return 0;
}

int WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t put = file_ops::Write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    p += put;
    left -= static_cast<size_t>(put);
  }
  return 0;
}

int SyncFd(int fd) { return file_ops::Fsync(fd) == 0 ? 0 : errno; }

int DataSyncFd(int fd) { return file_ops::Fdatasync(fd) == 0 ? 0 : errno; }

int SyncFile(const std::string& path) {
  UniqueFd fd(OpenOwnFile(path, O_RDONLY));
  if (!fd.valid()) return errno;
  return SyncFd(fd.get());
}

int SyncDirectoryOf(const std::string& path) {
  UniqueFd dir(file_ops::Open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  return SyncFd(dir.get());
}

int RenameDurably(const std::string& from, const std::string& to) {
  if (file_ops::Rename(from.c_str(), to.c_str()) != 0) return errno;
  const int err = SyncDirectoryOf(to);
  if (DirectoryOf(from) != DirectoryOf(to)) SyncDirectoryOf(from);
  return err;
}

int RemoveDurably(const std::string& path) {
  if (file_ops::Unlink(path.c_str()) != 0) return errno;
  // The file is gone either way; a failed directory sync only risks its coming back after a
  // power cut, which every caller can live with.
  SyncDirectoryOf(path);
  return 0;
}

int ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                          const char* written_point) {
  if (const int e = CheckOwnFileName(path); e != 0) return e;
  const std::string temp = TemporaryPathFor(path);
  int err = 0;
  {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    UniqueFd fd(OpenOwnFile(temp, kFlags));
    // What a cut run or anything else left under the temporary name is replaced, a FIFO or a
    // symbolic link included, never written through.
    if (!fd.valid() && (errno == EINVAL || errno == ELOOP || errno == ENXIO)) {
      file_ops::Unlink(temp.c_str());
      fd.Reset(OpenOwnFile(temp, kFlags));
    }
    if (!fd.valid()) return errno;
    err = WriteAll(fd.get(), bytes);
    if (err == 0) err = SyncFd(fd.get());
    const int closed = fd.Close();
    if (err == 0) err = closed;
  }
  if (err == 0 && written_point != nullptr) CrashPoint(written_point);
  if (err == 0 && file_ops::Rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    file_ops::Unlink(temp.c_str());
    return err;
  }
  // A failed directory sync leaves a whole file, old or new, so it is not reported.
  SyncDirectoryOf(path);
  return 0;
}

}  // namespace tallimar
