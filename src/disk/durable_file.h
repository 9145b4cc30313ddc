// Files that survive a crash: an owned file descriptor, whole writes, syncs of a file and of the
// directory that holds it, and the replacement of a small file in one atomic step.
//
// Every step that makes data durable goes through here, so the rules live in one place: a file
// is synced before it is renamed into place, and the directory is synced after a file in it was
// created, renamed or removed, because only then does the name itself survive a power cut.
// Functions return 0 on success and otherwise the errno of the step that failed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tallimar {

// Owns one file descriptor and closes it when it goes; -1 holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what it holds (errors ignored) and takes `fd`.
  void Reset(int fd = -1);
  // Closes now and reports the result, where a delayed write error shows up: 0 or errno.
  int Close();

 private:
  int fd_ = -1;
};

// The directory part of `path`: "." for a bare name, "/" for a name at the root.
std::string DirectoryOf(const std::string& path);

// Writes all of `bytes` at `offset` (short writes and EINTR retried). A write that takes nothing
// reports ENOSPC.
int WriteAllAt(int fd, std::string_view bytes, uint64_t offset);

// Writes all of `bytes` at the file's current position.
int WriteAll(int fd, std::string_view bytes);

// fsync of an open file.
int SyncFd(int fd);

// fdatasync of an open file: its bytes and its size reach the disk, other attributes may wait.
int DataSyncFd(int fd);

// Opens `path`, syncs it and closes it.
int SyncFile(const std::string& path);

// Syncs the directory that holds `path`, so that a file created, renamed or removed there keeps
// that state after a power cut.
int SyncDirectoryOf(const std::string& path);

// Renames `from` to `to` and syncs the directory of `to` (and of `from` when it differs).
int RenameDurably(const std::string& from, const std::string& to);

// Removes `path` and syncs its directory: 0 when it was removed, else the errno of the removal
// (ENOENT when there was nothing to remove).
int RemoveDurably(const std::string& path);

// The temporary file that ReplaceFileAtomically writes before renaming it into place.
inline std::string TemporaryPathFor(const std::string& path) { return path + ".tmp"; }

// Replaces `path` with `bytes` so that it is either the old file or the whole new one: the
// bytes go to TemporaryPathFor(path), which is synced, renamed over `path`, and then the
// directory is synced. On failure the temporary file is removed and `path` is untouched. Only a
// regular file or nothing is replaced: a directory, a FIFO, a device or a name that cannot be
// resolved under `path` gives the errno of CheckOwnFileName (files.h), nothing written.
// `written_point` names the crash point passed between the temporary file's sync and the
// rename (none when null).
int ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                          const char* written_point = nullptr);

}  // namespace tallimar
