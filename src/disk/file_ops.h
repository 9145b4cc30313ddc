// The file steps of the program: every open, read, write, truncation, sync, rename and removal
// of its files goes through the functions in file_ops:: below (and SQLite's steps on the index
// through a VFS over the same layer, see records/index_vfs.h). A test may put a layer of its own
// behind them (SetFileOps) that counts the steps, ends the program at one of them, keeps
// unsynced writes apart to drop them at a simulated power cut, or makes the Nth step fail.
// Without a layer each function is the system call itself, after one test of a pointer.
//
// Each function returns what the system call returns (-1 with errno set on failure).
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace tallimar {

class FileOps {
 public:
  virtual ~FileOps() = default;
  // open(2), and openat(2) with a directory descriptor (AT_FDCWD for none). A layer that does
  // not care passes them on.
  virtual int Open(int dir_fd, const char* path, int flags, mode_t mode) {
    return ::openat(dir_fd, path, flags, mode);
  }
  virtual ssize_t Read(int fd, void* data, size_t size) { return ::read(fd, data, size); }
  virtual ssize_t Pread(int fd, void* data, size_t size, off_t offset) {
    return ::pread(fd, data, size, offset);
  }
  // A step that SQLite makes on the index's files itself (kind "open", "read", "write", "sync",
  // "truncate" or "remove", the file's path), asked before it is made: 0 lets it be made, an
  // errno makes it fail as the system call would have.
  virtual int IndexStep(const char* kind, const char* path) {
    (void)kind;
    (void)path;
    return 0;
  }
  virtual ssize_t Pwrite(int fd, const void* data, size_t size, off_t offset) = 0;
  virtual ssize_t Write(int fd, const void* data, size_t size) = 0;
  virtual int Ftruncate(int fd, off_t size) = 0;
  // fsync of a file or of a directory (a descriptor opened with O_DIRECTORY).
  virtual int Fsync(int fd) = 0;
  virtual int Fdatasync(int fd) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
};

// The layer in use; null means the system calls themselves.
extern FileOps* g_file_ops;

// Puts `ops` (null: none) behind the file steps and gives the layer that was there. For tests.
inline FileOps* SetFileOps(FileOps* ops) {
  FileOps* old = g_file_ops;
  g_file_ops = ops;
  return old;
}

namespace file_ops {

inline int Open(const char* path, int flags, mode_t mode = 0) {
  return g_file_ops == nullptr ? ::open(path, flags, mode)
                               : g_file_ops->Open(AT_FDCWD, path, flags, mode);
}
inline int Openat(int dir_fd, const char* path, int flags, mode_t mode = 0) {
  return g_file_ops == nullptr ? ::openat(dir_fd, path, flags, mode)
                               : g_file_ops->Open(dir_fd, path, flags, mode);
}
inline ssize_t Read(int fd, void* data, size_t size) {
  return g_file_ops == nullptr ? ::read(fd, data, size) : g_file_ops->Read(fd, data, size);
}
inline ssize_t Pread(int fd, void* data, size_t size, off_t offset) {
  return g_file_ops == nullptr ? ::pread(fd, data, size, offset)
                               : g_file_ops->Pread(fd, data, size, offset);
}
inline int IndexStep(const char* kind, const char* path) {
  return g_file_ops == nullptr ? 0 : g_file_ops->IndexStep(kind, path);
}

inline ssize_t Pwrite(int fd, const void* data, size_t size, off_t offset) {
  return g_file_ops == nullptr ? ::pwrite(fd, data, size, offset)
                               : g_file_ops->Pwrite(fd, data, size, offset);
}
inline ssize_t Write(int fd, const void* data, size_t size) {
  return g_file_ops == nullptr ? ::write(fd, data, size) : g_file_ops->Write(fd, data, size);
}
inline int Ftruncate(int fd, off_t size) {
  return g_file_ops == nullptr ? ::ftruncate(fd, size) : g_file_ops->Ftruncate(fd, size);
}
inline int Fsync(int fd) { return g_file_ops == nullptr ? ::fsync(fd) : g_file_ops->Fsync(fd); }
inline int Fdatasync(int fd) {
  return g_file_ops == nullptr ? ::fdatasync(fd) : g_file_ops->Fdatasync(fd);
}
inline int Rename(const char* from, const char* to) {
  return g_file_ops == nullptr ? std::rename(from, to) : g_file_ops->Rename(from, to);
}
inline int Unlink(const char* path) {
  return g_file_ops == nullptr ? ::unlink(path) : g_file_ops->Unlink(path);
}

}  // namespace file_ops
}  // namespace tallimar
