// A countdown of I/O faults behind the file seam (disk/file_ops.h): every open, read, write,
// truncation, sync, rename and removal of the program, and every step SQLite makes on the
// index's files through the index VFS, counts as one I/O; the Nth fails with the chosen errno
// (EIO, ENOSPC, EACCES...), as the system call would have, and every other one is made.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "disk/file_ops.h"

namespace tallimar::testing {

class FaultFs : public FileOps {
 public:
  // The `n`-th I/O (1 for the first; 0: none) fails with `err`.
  void FailAt(uint64_t n, int err) {
    fail_at_ = n;
    err_ = err;
  }
  // Writes every I/O to `fd` as it comes, one line each: its number, its kind and its file.
  void TraceTo(int fd) { trace_fd_ = fd; }
  uint64_t count() const { return count_; }
  // Whether the fault was met (the run made its n-th I/O).
  bool failed() const { return failed_; }
  // Makes the file `path` when the fault is met, for a parent to see after a child's run.
  void MarkMetIn(std::string path) { met_path_ = std::move(path); }

  int Open(int dir_fd, const char* path, int flags, mode_t mode) override {
    if (Fails("open", path)) return -1;
    return ::openat(dir_fd, path, flags, mode);
  }
  ssize_t Read(int fd, void* data, size_t size) override {
    if (Fails("read", fd)) return -1;
    return ::read(fd, data, size);
  }
  ssize_t Pread(int fd, void* data, size_t size, off_t offset) override {
    if (Fails("read", fd)) return -1;
    return ::pread(fd, data, size, offset);
  }
  int IndexStep(const char* kind, const char* path) override {
    return Fails(kind, path) ? err_ : 0;
  }
  ssize_t Pwrite(int fd, const void* data, size_t size, off_t offset) override {
    if (Fails("write", fd)) return -1;
    return ::pwrite(fd, data, size, offset);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    if (Fails("write", fd)) return -1;
    return ::write(fd, data, size);
  }
  int Ftruncate(int fd, off_t size) override {
    if (Fails("truncate", fd)) return -1;
    return ::ftruncate(fd, size);
  }
  int Fsync(int fd) override {
    if (Fails("sync", fd)) return -1;
    return ::fsync(fd);
  }
  int Fdatasync(int fd) override {
    if (Fails("sync", fd)) return -1;
    return ::fdatasync(fd);
  }
  int Rename(const char* from, const char* to) override {
    if (Fails("rename", std::string(from) + " " + to)) return -1;
    return std::rename(from, to);
  }
  int Unlink(const char* path) override {
    if (Fails("remove", path)) return -1;
    return ::unlink(path);
  }

 private:
  static std::string Base(const std::string& path) {
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {  // each path of a rename's two by its last component
      size_t end = path.find(' ', start);
      if (end == std::string::npos) end = path.size();
      const std::string part = path.substr(start, end - start);
      if (!out.empty()) out += ' ';
      out += part.substr(part.rfind('/') == std::string::npos ? 0 : part.rfind('/') + 1);
      start = end + 1;
    }
    return out;
  }
  bool Fails(const char* kind, int fd) {
    if (trace_fd_ < 0) return Fails(kind, std::string());
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return Fails(kind, n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string());
  }
  bool Fails(const char* kind, const std::string& name) {
    ++count_;
    if (trace_fd_ >= 0) {
      const std::string line =
          std::to_string(count_) + " " + kind + " " + Base(name) + "\n";
      (void)!::write(trace_fd_, line.data(), line.size());
    }
    if (count_ != fail_at_) return false;
    failed_ = true;
    if (!met_path_.empty()) ::close(::open(met_path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    errno = err_;
    return true;
  }

  uint64_t fail_at_ = 0;
  int err_ = EIO;
  uint64_t count_ = 0;
  bool failed_ = false;
  int trace_fd_ = -1;
  std::string met_path_;
};

}  // namespace tallimar::testing
