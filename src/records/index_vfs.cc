/*
 * Wraps SQLite's default VFS in one that first asks file_ops::IndexStep about opens, reads,
 * writes, truncations, syncs and removals, and passes the other calls straight down. Each open
 * file is a SeamFile with the base VFS's own file object behind it in the same allocation; Open
 * links the two, and the file methods reach the lower one through Base. An errno from IndexStep
 * ends the call with a SQLite error before the base VFS hears of it. UseIndexVfs must run first,
 * since it sets the g_base that the VFS callbacks go through.
 */
#include "records/index_vfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <mutex>

#include "disk/file_ops.h"

namespace tallimar {
namespace {

sqlite3_vfs* g_base = nullptr;  // the VFS underneath

// SQLite allocates szOsFile bytes per file and passes them around as a sqlite3_file pointer.
// `file` must stay the first member, or the cast in Seam and SQLite's own use of pMethods would
// read the wrong bytes.
struct SeamFile {
  sqlite3_file file;     // this VFS's methods
  sqlite3_file* base;    // the file of the VFS underneath, right after this struct
  const char* path;      // SQLite's name of it, valid while it is open (null: a temporary file)
};

SeamFile* Seam(sqlite3_file* f) { return reinterpret_cast<SeamFile*>(f); }
sqlite3_file* Base(sqlite3_file* f) { return Seam(f)->base; }

// The SQLite result of a step the layer fails with `err`.
int Refused(int err, int io_code) {
  // A full disk keeps a code of its own, which IndexErrnoOf turns back into ENOSPC. Other errnos
  // are dropped here: EDQUOT on a write, say, becomes plain SQLITE_IOERR_WRITE.
  if (err == ENOSPC) return SQLITE_FULL;
  return io_code;
}

// Gives 0 when the step may go on, else the errno to fail it with.
int Ask(const char* kind, sqlite3_file* f) {
  return file_ops::IndexStep(kind, Seam(f)->path != nullptr ? Seam(f)->path : "");
}

int Close(sqlite3_file* f) { return Base(f)->pMethods->xClose(Base(f)); }
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  if (const int err = Ask("read", f); err != 0) return Refused(err, SQLITE_IOERR_READ);
  return Base(f)->pMethods->xRead(Base(f), p, n, at);
}
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  if (const int err = Ask("write", f); err != 0) return Refused(err, SQLITE_IOERR_WRITE);
  return Base(f)->pMethods->xWrite(Base(f), p, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (const int err = Ask("truncate", f); err != 0) return Refused(err, SQLITE_IOERR_TRUNCATE);
  return Base(f)->pMethods->xTruncate(Base(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  if (const int err = Ask("sync", f); err != 0) return Refused(err, SQLITE_IOERR_FSYNC);
  return Base(f)->pMethods->xSync(Base(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Base(f)->pMethods->xFileSize(Base(f), size);
}
int Lock(sqlite3_file* f, int level) { return Base(f)->pMethods->xLock(Base(f), level); }
int Unlock(sqlite3_file* f, int level) { return Base(f)->pMethods->xUnlock(Base(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Base(f)->pMethods->xCheckReservedLock(Base(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Base(f)->pMethods->xFileControl(Base(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return Base(f)->pMethods->xSectorSize(Base(f)); }
int DeviceCharacteristics(sqlite3_file* f) {
  return Base(f)->pMethods->xDeviceCharacteristics(Base(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Base(f)->pMethods->xShmMap(Base(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Base(f)->pMethods->xShmLock(Base(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Base(f)->pMethods->xShmBarrier(Base(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return Base(f)->pMethods->xShmUnmap(Base(f), remove); }
int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return Base(f)->pMethods->xFetch(Base(f), at, n, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return Base(f)->pMethods->xUnfetch(Base(f), at, p);
}

// The entries go by position, so their order must be that of sqlite3_io_methods. Version 3
// promises SQLite the shared-memory and fetch methods, which the file underneath must then have as
// well.
const sqlite3_io_methods kMethods = {
    3,        Close,        Read,       Write,       Truncate,          Sync,
    FileSize, Lock,         Unlock,     CheckReservedLock, FileControl, SectorSize,
    DeviceCharacteristics,  ShmMap,     ShmLock,     ShmBarrier,        ShmUnmap,
    Fetch,    Unfetch};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  SeamFile* file = Seam(f);
  // SQLite calls xClose after a failed open too if pMethods is set, so it stays null until the
  // base file is open.
  file->file.pMethods = nullptr;
  // With 8-byte pointers a SeamFile takes 24 bytes, so the base file starts at byte 24 of the
  // block; szOsFile in UseIndexVfs is the sum of both sizes for this reason.
  file->base = reinterpret_cast<sqlite3_file*>(file + 1);
  file->path = name;
  if (const int err = file_ops::IndexStep("open", name != nullptr ? name : ""); err != 0) {
    return err == ENOSPC ? SQLITE_FULL : SQLITE_CANTOPEN;
  }
  const int rc = g_base->xOpen(g_base, name, file->base, flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  file->file.pMethods = &kMethods;
  return SQLITE_OK;
}
int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (const int err = file_ops::IndexStep("remove", name); err != 0) {
    return Refused(err, SQLITE_IOERR_DELETE);
  }
  return g_base->xDelete(g_base, name, sync_dir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_base->xAccess(g_base, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_base->xFullPathname(g_base, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g_base->xDlError(g_base, n, out); }
void (*DlSym(sqlite3_vfs*, void* lib, const char* sym))(void) {
  return g_base->xDlSym(g_base, lib, sym);
}
void DlClose(sqlite3_vfs*, void* lib) { g_base->xDlClose(g_base, lib); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int Sleep(sqlite3_vfs*, int us) { return g_base->xSleep(g_base, us); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return g_base->xGetLastError(g_base, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_base->xCurrentTimeInt64(g_base, out);
}

}  // namespace

void UseIndexVfs() {
  static std::once_flag once;
  // A second run would find this VFS as the default and make it its own base, so that each
  // forwarded call came back to itself.
  std::call_once(once, [] {
    sqlite3_initialize();
    g_base = sqlite3_vfs_find(nullptr);
    // SQLite keeps the pointer and does not copy the struct, so it must live as long as the
    // process.
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(SeamFile)) + g_base->szOsFile;
    vfs.mxPathname = g_base->mxPathname;
    vfs.zName = "tallimar-seam";
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    vfs.xAccess = Access;
    vfs.xFullPathname = FullPathname;
    vfs.xDlOpen = DlOpen;
    vfs.xDlError = DlError;
    vfs.xDlSym = DlSym;
    vfs.xDlClose = DlClose;
    vfs.xRandomness = Randomness;
    vfs.xSleep = Sleep;
    vfs.xCurrentTime = CurrentTime;
    vfs.xGetLastError = GetLastError;
    vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    // The 1 makes it the default, which KeyIndex::Connect gets by passing no VFS name.
    sqlite3_vfs_register(&vfs, 1);
  });
}

}  // namespace tallimar
