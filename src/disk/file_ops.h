// The file steps that decide what a crash or a power cut leaves on disk: writes, truncations,
// syncs, renames and removals. Every such step of the program goes through the functions in
// file_ops:: below. A test may put a layer of its own behind them (SetFileOps) that counts the
// steps, ends the program at one of them or keeps unsynced writes apart to drop them at a
// simulated power cut. Without a layer each function is the system call itself, after one test
// of a pointer.
//
// Each function returns what the system call returns (-1 with errno set on failure).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace tallimar {

class FileOps {
 public:
  virtual ~FileOps() = default;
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
