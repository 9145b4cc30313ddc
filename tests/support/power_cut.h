// A simulated power cut: a file layer (behind file_ops, and an SQLite VFS that wraps the default
// one) that knows what of the watched directories is durable, and at a chosen step writes the
// directories as a power cut there would leave them.
//
// What is durable:
// - A file's content as of its last fsync or fdatasync (for a file never synced since it was
//   made: nothing). Writes and truncations since then are unsynced.
// - A directory's entries (which name holds which file) as of its last sync. Creations, renames
//   and removals since then are unsynced; a file replaced by a rename or removed keeps its
//   durable content under its old name until the directory is synced.
// - At the start, everything in the watched directories.
//
// At the cut every directory gets back its durable entries, and each file under them holds,
// by the loss chosen: its durable content (kAll: every unsynced write lost), everything written
// (kNone), a random mix at 512-byte or 4096-byte blocks of its durable and its current bytes
// (each block that changed since the sync the old or the new bytes, now and then a 4096-byte
// block torn after some 512-byte sectors; the length the old or the new one, a block never
// written reading as zeros), or its unsynced writes torn (kTornWrites): every write since the
// last sync split at the file's 512-byte block boundaries into pieces, and any subset of the
// pieces of all files (and of their truncations) kept, in the order they were made, as a disk
// that writes the blocks of one sync in any order leaves them. The file's length is then as far
// as the kept pieces reach, or its length at the cut (the pieces not kept reading as the bytes
// that were there, zeros past the durable end). Which subset: random, or for a test that tries
// them all, the bits of a number (CutBefore's `seed` with kTornMask: bit 0 the length, bit i
// the i-th piece).
//
// The files are told apart by inode; every file the layer has seen is kept alive by a hard link
// in a directory of its own, so its inode is not reused and its bytes are there at the cut.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "disk/file_ops.h"
#include "support/files.h"

namespace tallimar::testing {

// The exit status of a program cut short by the simulated power cut.
inline constexpr int kPowerCut = 78;

enum class Loss { kAll, kNone, kBlocks512, kBlocks4096, kTornWrites, kTornMask };

inline const char* LossName(Loss loss) {
  switch (loss) {
    case Loss::kAll:
      return "all unsynced writes lost";
    case Loss::kNone:
      return "no write lost";
    case Loss::kBlocks512:
      return "a random part lost in 512-byte blocks";
    case Loss::kBlocks4096:
      return "a random part lost in 4096-byte blocks";
    case Loss::kTornWrites:
      return "each unsynced write torn in 512-byte blocks, a random subset kept";
    case Loss::kTornMask:
      return "each unsynced write torn in 512-byte blocks, the subset of the mask kept";
  }
  return "?";
}

class PowerCutFs : public FileOps {
 public:
  // Watches the directories `dirs`, whose files are durable as they are now. `keep_dir` (on the
  // same file system, outside them) holds the layer's links.
  PowerCutFs(const std::vector<std::string>& dirs, std::string keep_dir)
      : keep_dir_(std::move(keep_dir)) {
    std::filesystem::create_directories(keep_dir_);
    for (const std::string& d : dirs) {
      const std::string dir = std::filesystem::canonical(d).string();
      names_[dir] = Scan(dir);
      for (const auto& [name, id] : names_[dir]) files_[id].durable = ReadFile(files_[id].keep);
    }
  }
  ~PowerCutFs() override {
    std::error_code ec;
    std::filesystem::remove_all(keep_dir_, ec);
  }

  // Cuts the power right before step `n` (1 for the first; 0: never) with this loss.
  void CutBefore(uint64_t n, Loss loss, uint64_t seed) {
    cut_at_ = n;
    loss_ = loss;
    mask_ = seed;
    random_.seed(seed);
  }
  // Writes every step to `fd` as it comes, one line each: its kind and the file's name.
  void TraceTo(int fd) { trace_fd_ = fd; }
  uint64_t steps() const { return steps_; }

  // A named point of the program (a crash point) counts as a step.
  void Point(const char* name) { Step("point", name); }

  ssize_t Pwrite(int fd, const void* data, size_t size, off_t offset) override {
    Step("write", FdPath(fd));
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n > 0) Wrote(FdId(fd), static_cast<uint64_t>(offset), data, static_cast<size_t>(n));
    return n;
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    Step("write", FdPath(fd));
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const ssize_t n = ::write(fd, data, size);
    // A descriptor opened for appending writes at the end, wherever its position stood.
    const bool appends = (::fcntl(fd, F_GETFL) & O_APPEND) != 0;
    if (n > 0 && at >= 0) {
      const off_t end = appends ? ::lseek(fd, 0, SEEK_END) - n : at;
      Wrote(FdId(fd), static_cast<uint64_t>(end), data, static_cast<size_t>(n));
    }
    return n;
  }
  int Ftruncate(int fd, off_t size) override {
    Step("truncate", FdPath(fd));
    const int rc = ::ftruncate(fd, size);
    if (rc == 0) Truncated(FdId(fd), static_cast<uint64_t>(size));
    return rc;
  }
  int Fsync(int fd) override { return SyncFd(fd, /*data_only=*/false); }
  int Fdatasync(int fd) override { return SyncFd(fd, /*data_only=*/true); }
  int Rename(const char* from, const char* to) override {
    Step("rename", std::string(from) + " " + to);
    return std::rename(from, to);
  }
  int Unlink(const char* path) override {
    Step("remove", path);
    return ::unlink(path);
  }

  // The steps the SQLite VFS reports.
  void Step(const char* kind, const std::string& name) {
    ++steps_;
    if (trace_fd_ >= 0) {
      std::string line = std::string(kind) + " " + Base(name) + "\n";
      (void)!::write(trace_fd_, line.data(), line.size());
    }
    if (steps_ == cut_at_) {
      Cut();
      _exit(kPowerCut);
    }
  }
  // `path` was synced.
  void FileSynced(const std::string& path) {
    const std::optional<Id> id = PathId(path);
    if (!id) return;
    files_[*id].durable = ReadFile(path);
    files_[*id].unsynced.clear();
  }
  // The SQLite VFS's writes and truncations, by path.
  void Wrote(const std::string& path, uint64_t offset, const void* data, size_t size) {
    Wrote(PathId(path), offset, data, size);
  }
  void Truncated(const std::string& path, uint64_t size) { Truncated(PathId(path), size); }
  // How many pieces the last cut with a torn loss chose from (its mask's bits after bit 0).
  size_t pieces() const { return pieces_; }
  // The directory `dir` was synced: its entries as they are now are durable.
  void DirectorySynced(const std::string& dir) {
    const std::string canonical = Canonical(dir);
    if (names_.count(canonical)) names_[canonical] = Scan(canonical);
  }

  // Writes the watched directories as the power cut leaves them.
  void Cut() {
    // The pieces of every file's unsynced writes, numbered across the files in one order.
    pieces_ = 0;
    keep_length_ = loss_ == Loss::kTornMask ? (mask_ & 1) != 0 : random_() % 2 == 0;
    for (const auto& [dir, entries] : names_) {
      std::map<std::string, std::string> contents;
      for (const auto& [name, id] : entries) {
        const File& f = files_[id];
        const std::string old = f.durable.value_or(std::string()), now = ReadFile(f.keep);
        contents[name] = loss_ == Loss::kTornWrites || loss_ == Loss::kTornMask
                             ? Tear(old, f.unsynced, now)
                             : Mix(old, now);
      }
      for (const auto& [name, id] : Current(dir)) ::unlink((dir + "/" + name).c_str());
      for (const auto& [name, bytes] : contents) {
        const int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) continue;
        (void)!::write(fd, bytes.data(), bytes.size());
        ::close(fd);
      }
    }
  }

 private:
  using Id = std::pair<dev_t, ino_t>;
  // A write or a truncation since the file's last sync.
  struct Change {
    bool truncate = false;
    uint64_t offset = 0;  // of the write; the new length of a truncation
    std::string bytes;
  };
  struct File {
    std::string keep;                    // the layer's link to it
    std::optional<std::string> durable;  // its content at its last sync; none: never synced
    std::vector<Change> unsynced;        // in the order they were made
  };

  static std::string Base(const std::string& name) {
    std::string out;
    size_t start = 0;
    // Every path in the name (a rename has two) by its last component.
    while (start <= name.size()) {
      size_t end = name.find(' ', start);
      if (end == std::string::npos) end = name.size();
      const std::string part = name.substr(start, end - start);
      if (!out.empty()) out += ' ';
      out += part.substr(part.rfind('/') == std::string::npos ? 0 : part.rfind('/') + 1);
      start = end + 1;
    }
    return out;
  }
  static std::string Canonical(const std::string& dir) {
    std::error_code ec;
    const auto c = std::filesystem::canonical(dir.empty() ? "." : dir, ec);
    return ec ? dir : c.string();
  }
  // The watched file behind `fd` or `path`; none for a file outside the watched directories.
  std::optional<Id> FdId(int fd) {
    struct stat st;
    const std::string path = FdPath(fd);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0) return std::nullopt;
    const std::string dir = Canonical(std::filesystem::path(path).parent_path().string());
    if (!names_.count(dir)) return std::nullopt;
    const Id id{st.st_dev, st.st_ino};
    Track(id, path);
    return id;
  }
  std::optional<Id> PathId(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::string dir = Canonical(std::filesystem::path(path).parent_path().string());
    if (!names_.count(dir)) return std::nullopt;
    const Id id{st.st_dev, st.st_ino};
    Track(id, path);
    return id;
  }
  void Wrote(const std::optional<Id>& id, uint64_t offset, const void* data, size_t size) {
    if (id) {
      files_[*id].unsynced.push_back(
          {false, offset, std::string(static_cast<const char*>(data), size)});
    }
  }
  void Truncated(const std::optional<Id>& id, uint64_t size) {
    if (id) files_[*id].unsynced.push_back({true, size, {}});
  }
  static std::string FdPath(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // The regular files in `dir` now, by name.
  static std::map<std::string, Id> Current(const std::string& dir) {
    std::map<std::string, Id> out;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return out;
    while (const dirent* e = ::readdir(d)) {
      struct stat st;
      const std::string path = dir + "/" + e->d_name;
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        out[e->d_name] = {st.st_dev, st.st_ino};
      }
    }
    ::closedir(d);
    return out;
  }
  std::map<std::string, Id> Scan(const std::string& dir) {
    std::map<std::string, Id> entries = Current(dir);
    for (const auto& [name, id] : entries) Track(id, dir + "/" + name);
    return entries;
  }
  void Track(const Id& id, const std::string& path) {
    if (files_.count(id)) return;
    File& f = files_[id];
    f.keep = keep_dir_ + "/" + std::to_string(id.first) + "-" + std::to_string(id.second);
    ::link(path.c_str(), f.keep.c_str());
  }

  int SyncFd(int fd, bool data_only) {
    struct stat st;
    const bool is_dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    const std::string path = FdPath(fd);
    Step(is_dir ? "dirsync" : "sync", path);
    const int rc = data_only ? ::fdatasync(fd) : ::fsync(fd);
    if (rc != 0) return rc;
    if (is_dir) {
      DirectorySynced(path);
      return 0;
    }
    const std::string dir = Canonical(std::filesystem::path(path).parent_path().string());
    if (!names_.count(dir) || st.st_nlink == 0) return 0;
    const Id id{st.st_dev, st.st_ino};
    Track(id, path);
    // Read through a descriptor of its own: the program's may be open for writing only.
    std::string bytes = ReadFile("/proc/self/fd/" + std::to_string(fd));
    files_[id].durable = std::move(bytes);
    files_[id].unsynced.clear();
    return 0;
  }

  // Whether the next piece is kept.
  bool KeepPiece() {
    const size_t bit = ++pieces_;
    if (loss_ == Loss::kTornMask) return bit < 64 && ((mask_ >> bit) & 1) != 0;
    return random_() % 2 == 0;
  }
  // What a file holds after the cut with its unsynced writes torn: `old` with a subset of the
  // pieces of `changes` applied. Changes the layer did not see (a file cut to nothing by the
  // open that made it) show as a replay that does not give `now`: they count as a truncation to
  // nothing before the first change.
  static std::string Replay(std::string bytes, const std::vector<Change>& changes) {
    for (const Change& c : changes) {
      if (c.truncate) {
        bytes.resize(c.offset, '\0');
        continue;
      }
      if (bytes.size() < c.offset + c.bytes.size()) bytes.resize(c.offset + c.bytes.size(), '\0');
      bytes.replace(c.offset, c.bytes.size(), c.bytes);
    }
    return bytes;
  }
  std::string Tear(const std::string& old, const std::vector<Change>& changes,
                   const std::string& now) {
    std::vector<Change> seen = changes;
    if (Replay(old, seen) != now) {
      seen.insert(seen.begin(), Change{true, 0, {}});
      if (Replay(old, seen) != now) return Mix(old, now);  // not a file the layer followed
    }
    std::string out = old;
    for (const Change& c : seen) {
      if (c.truncate) {
        if (KeepPiece()) out.resize(c.offset, '\0');
        continue;
      }
      for (uint64_t at = c.offset; at < c.offset + c.bytes.size();) {
        const uint64_t end = std::min<uint64_t>(c.offset + c.bytes.size(), (at / 512 + 1) * 512);
        if (KeepPiece()) {
          if (out.size() < end) out.resize(end, '\0');
          out.replace(at, end - at, c.bytes, at - c.offset, end - at);
        }
        at = end;
      }
    }
    if (keep_length_) out.resize(now.size(), '\0');
    return out;
  }

  // What a file holds after the cut, from its durable and its current bytes.
  std::string Mix(const std::string& old, const std::string& now) {
    switch (loss_) {
      case Loss::kAll:
        return old;
      case Loss::kNone:
        return now;
      default:
        break;
    }
    const size_t block = loss_ == Loss::kBlocks4096 ? 4096 : 512;
    const size_t length = old.size() == now.size() || random_() % 2 ? now.size() : old.size();
    std::string out = old;
    out.resize(length, '\0');
    for (size_t at = 0; at < length; at += block) {
      const size_t n = std::min(block, length - at);
      std::string fresh = at < now.size() ? now.substr(at, n) : std::string();
      fresh.resize(n, '\0');
      if (out.compare(at, n, fresh) == 0) continue;
      const uint64_t roll = random_() % 8;
      if (roll < 4) continue;  // the old bytes
      size_t take = n;
      if (roll == 7 && block == 4096) take = std::min(n, 512 * (1 + random_() % 7));  // torn
      out.replace(at, take, fresh, 0, take);
    }
    return out;
  }

  std::string keep_dir_;
  std::map<std::string, std::map<std::string, Id>> names_;  // durable entries of each directory
  std::map<Id, File> files_;
  uint64_t steps_ = 0;
  uint64_t cut_at_ = 0;
  Loss loss_ = Loss::kAll;
  uint64_t mask_ = 0;
  size_t pieces_ = 0;
  bool keep_length_ = false;
  std::mt19937_64 random_;
  int trace_fd_ = -1;
};

// The layer the SQLite VFS reports to; null: it only passes calls on.
inline PowerCutFs* g_power_cut = nullptr;

// An SQLite VFS over the default one that reports its files' writes, truncations, syncs and
// removals to g_power_cut, so the index and its journal files are cut by the same rules. Like
// the default VFS it syncs the directory of a journal or WAL file it created at that file's
// first sync.
namespace power_cut_vfs {

struct File {
  sqlite3_file base;
  sqlite3_file* real;
  std::string* path;  // the full path (none for a temporary file)
  bool dir_sync;
};

inline sqlite3_vfs* real_vfs = nullptr;

inline sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
inline const std::string& PathOf(sqlite3_file* f) {
  static const std::string none;
  File* file = reinterpret_cast<File*>(f);
  return file->path != nullptr ? *file->path : none;
}

inline int Close(sqlite3_file* f) {
  File* file = reinterpret_cast<File*>(f);
  const int rc = file->real->pMethods->xClose(file->real);
  delete file->path;
  file->path = nullptr;
  return rc;
}
inline int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  return Real(f)->pMethods->xRead(Real(f), p, n, at);
}
inline int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  if (g_power_cut != nullptr) g_power_cut->Step("write", PathOf(f));
  const int rc = Real(f)->pMethods->xWrite(Real(f), p, n, at);
  if (rc == SQLITE_OK && g_power_cut != nullptr && !PathOf(f).empty()) {
    g_power_cut->Wrote(PathOf(f), static_cast<uint64_t>(at), p, static_cast<size_t>(n));
  }
  return rc;
}
inline int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (g_power_cut != nullptr) g_power_cut->Step("truncate", PathOf(f));
  const int rc = Real(f)->pMethods->xTruncate(Real(f), size);
  if (rc == SQLITE_OK && g_power_cut != nullptr && !PathOf(f).empty()) {
    g_power_cut->Truncated(PathOf(f), static_cast<uint64_t>(size));
  }
  return rc;
}
inline int Sync(sqlite3_file* f, int flags) {
  File* file = reinterpret_cast<File*>(f);
  if (g_power_cut != nullptr) g_power_cut->Step("sync", PathOf(f));
  const int rc = file->real->pMethods->xSync(file->real, flags);
  if (rc == SQLITE_OK && g_power_cut != nullptr && file->path != nullptr) {
    g_power_cut->FileSynced(*file->path);
    if (file->dir_sync) {
      g_power_cut->DirectorySynced(std::filesystem::path(*file->path).parent_path().string());
    }
  }
  if (rc == SQLITE_OK) file->dir_sync = false;
  return rc;
}
inline int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
inline int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
inline int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
inline int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
inline int FileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
inline int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
inline int DeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
inline int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
inline int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
inline void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
inline int ShmUnmap(sqlite3_file* f, int remove) {
  return Real(f)->pMethods->xShmUnmap(Real(f), remove);
}
inline int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return Real(f)->pMethods->xFetch(Real(f), at, n, out);
}
inline int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return Real(f)->pMethods->xUnfetch(Real(f), at, p);
}

inline const sqlite3_io_methods kMethods = {3,
                                            Close,
                                            Read,
                                            Write,
                                            Truncate,
                                            Sync,
                                            FileSize,
                                            Lock,
                                            Unlock,
                                            CheckReservedLock,
                                            FileControl,
                                            SectorSize,
                                            DeviceCharacteristics,
                                            ShmMap,
                                            ShmLock,
                                            ShmBarrier,
                                            ShmUnmap,
                                            Fetch,
                                            Unfetch};

inline int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags,
                int* out_flags) {
  File* file = reinterpret_cast<File*>(f);
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->path = nullptr;
  file->dir_sync = false;
  bool existed = true;
  if (name != nullptr) {
    struct stat st;
    existed = ::stat(name, &st) == 0;
  }
  const int rc = real_vfs->xOpen(real_vfs, name, file->real, flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  (void)vfs;
  if (name != nullptr) file->path = new std::string(name);
  constexpr int kJournals = SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL;
  file->dir_sync = !existed && (flags & SQLITE_OPEN_CREATE) && (flags & kJournals);
  file->base.pMethods = &kMethods;
  return SQLITE_OK;
}
inline int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (g_power_cut != nullptr) g_power_cut->Step("remove", name);
  const int rc = real_vfs->xDelete(real_vfs, name, sync_dir);
  if (rc == SQLITE_OK && sync_dir && g_power_cut != nullptr) {
    g_power_cut->DirectorySynced(std::filesystem::path(name).parent_path().string());
  }
  return rc;
}
inline int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs->xAccess(real_vfs, name, flags, out);
}
inline int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, n, out);
}
inline void* DlOpen(sqlite3_vfs*, const char* name) { return real_vfs->xDlOpen(real_vfs, name); }
inline void DlError(sqlite3_vfs*, int n, char* out) { real_vfs->xDlError(real_vfs, n, out); }
inline void (*DlSym(sqlite3_vfs*, void* lib, const char* sym))(void) {
  return real_vfs->xDlSym(real_vfs, lib, sym);
}
inline void DlClose(sqlite3_vfs*, void* lib) { real_vfs->xDlClose(real_vfs, lib); }
inline int Randomness(sqlite3_vfs*, int n, char* out) {
  return real_vfs->xRandomness(real_vfs, n, out);
}
inline int Sleep(sqlite3_vfs*, int us) { return real_vfs->xSleep(real_vfs, us); }
inline int CurrentTime(sqlite3_vfs*, double* out) { return real_vfs->xCurrentTime(real_vfs, out); }
inline int GetLastError(sqlite3_vfs*, int n, char* out) {
  return real_vfs->xGetLastError(real_vfs, n, out);
}
inline int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return real_vfs->xCurrentTimeInt64(real_vfs, out);
}

}  // namespace power_cut_vfs

// Makes the power-cut VFS SQLite's default in this process (once).
inline void InstallPowerCutVfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    namespace v = power_cut_vfs;
    sqlite3_initialize();
    v::real_vfs = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(v::File)) + v::real_vfs->szOsFile;
    vfs.mxPathname = v::real_vfs->mxPathname;
    vfs.zName = "power-cut";
    vfs.xOpen = v::Open;
    vfs.xDelete = v::Delete;
    vfs.xAccess = v::Access;
    vfs.xFullPathname = v::FullPathname;
    vfs.xDlOpen = v::DlOpen;
    vfs.xDlError = v::DlError;
    vfs.xDlSym = v::DlSym;
    vfs.xDlClose = v::DlClose;
    vfs.xRandomness = v::Randomness;
    vfs.xSleep = v::Sleep;
    vfs.xCurrentTime = v::CurrentTime;
    vfs.xGetLastError = v::GetLastError;
    vfs.xCurrentTimeInt64 = v::CurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 1);
  });
}

}  // namespace tallimar::testing
