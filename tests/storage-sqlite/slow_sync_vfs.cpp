/*
 * Wraps the default SQLite file system in one that sleeps before it syncs a main database file and
 * otherwise hands the work on. An open file is a block of two parts: a SlowFile, which SQLite
 * sees, and behind it the default's own file object. x_open fills both, and from then on SQLite
 * calls through kMethods, whose functions reach the second part with real_of. slow_sync_vfs builds
 * and registers one such file system per pause length and keeps it in a static map.
 */
#include "storage-sqlite/slow_sync_vfs.hpp"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sqlite3.h>

namespace morvinta::storage_test {
namespace {

struct SlowVfs {
  // SQLite keeps a pointer to this member once it is registered, and its zName and pAppData point
  // into the same SlowVfs, so the object must neither move nor be freed while registered.
  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  std::chrono::milliseconds pause{0};
  std::string name;
};

// The file as the default file system opened it lies right after this one.
struct SlowFile {
  // Must stay the first member: SQLite passes sqlite3_file pointers, which the functions below
  // cast to SlowFile.
  sqlite3_file base;
  const SlowVfs* owner;
  bool main_db;
};

// Adding 1 steps over one whole SlowFile, not one byte, and lands on the default's file object.
// This holds only because szOsFile in slow_sync_vfs asks SQLite for both sizes together.
sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<SlowFile*>(f) + 1); }

int x_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int x_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real_of(f)->pMethods->xRead(real_of(f), b, n, o); }
int x_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); }
int x_sync(sqlite3_file* f, int flags) {
  const auto* file = reinterpret_cast<SlowFile*>(f);
  // The flag set at open keeps logs, journals and temporary files free of the pause. The sleep
  // runs on the thread that syncs, so a checkpoint syncing the database waits here with whatever
  // locks it holds.
  if (file->main_db) std::this_thread::sleep_for(file->owner->pause);
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int x_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int x_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int x_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int x_shm_unmap(sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }
int x_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
  return real_of(f)->pMethods->xFetch(real_of(f), o, n, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), o, p); }

// Version 3 tells SQLite that the shared-memory functions, which a write-ahead log needs, and the
// memory-mapping pair x_fetch and x_unfetch are present. The entries are positional and must keep
// the order of sqlite3_io_methods.
const sqlite3_io_methods kMethods = {
    3,           x_close,        x_read,        x_write,       x_truncate,   x_sync,
    x_file_size, x_lock,         x_unlock,      x_check_reserved, x_file_control, x_sector_size,
    x_device,    x_shm_map,      x_shm_lock,    x_shm_barrier, x_shm_unmap,  x_fetch,
    x_unfetch,
};

int x_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  const auto* owner = static_cast<const SlowVfs*>(vfs->pAppData);
  auto* file = reinterpret_cast<SlowFile*>(f);
  // SQLite calls xClose after a failed open if pMethods is set, so it stays null until the default
  // has opened its file.
  file->base.pMethods = nullptr;
  const int rc = owner->real->xOpen(owner->real, name, real_of(f), flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  file->owner = owner;
  file->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  file->base.pMethods = &kMethods;
  return SQLITE_OK;
}

// The rest of the file system is the default's own.
int x_delete(sqlite3_vfs* v, const char* n, int sync) {
  auto* real = static_cast<const SlowVfs*>(v->pAppData)->real;
  return real->xDelete(real, n, sync);
}
int x_access(sqlite3_vfs* v, const char* n, int flags, int* out) {
  auto* real = static_cast<const SlowVfs*>(v->pAppData)->real;
  return real->xAccess(real, n, flags, out);
}
int x_full_pathname(sqlite3_vfs* v, const char* n, int size, char* out) {
  auto* real = static_cast<const SlowVfs*>(v->pAppData)->real;
  return real->xFullPathname(real, n, size, out);
}
int x_randomness(sqlite3_vfs* v, int n, char* out) {
  auto* real = static_cast<const SlowVfs*>(v->pAppData)->real;
  return real->xRandomness(real, n, out);
}
int x_sleep(sqlite3_vfs* v, int us) {
  auto* real = static_cast<const SlowVfs*>(v->pAppData)->real;
  return real->xSleep(real, us);
}
int x_current_time(sqlite3_vfs* v, double* out) {
  auto* real = static_cast<const SlowVfs*>(v->pAppData)->real;
  return real->xCurrentTime(real, out);
}
int x_last_error(sqlite3_vfs* v, int n, char* out) {
  auto* real = static_cast<const SlowVfs*>(v->pAppData)->real;
  return real->xGetLastError(real, n, out);
}
int x_current_time_int64(sqlite3_vfs* v, sqlite3_int64* out) {
  auto* real = static_cast<const SlowVfs*>(v->pAppData)->real;
  return real->xCurrentTimeInt64(real, out);
}

}  // namespace

std::string slow_sync_vfs(std::chrono::milliseconds pause) {
  static std::mutex mutex;
  static std::map<std::chrono::milliseconds::rep, std::unique_ptr<SlowVfs>> registered;
  // Held through the registration, so two threads asking for the same pause cannot both register
  // it.
  std::lock_guard lock(mutex);
  auto& slot = registered[pause.count()];
  if (slot) return slot->name;
  auto made = std::make_unique<SlowVfs>();
  made->real = sqlite3_vfs_find(nullptr);
  if (made->real == nullptr) throw std::runtime_error("no default SQLite file system");
  made->pause = pause;
  made->name = "slow-db-sync-" + std::to_string(pause.count()) + "ms";
  made->vfs.iVersion = 2;
  made->vfs.szOsFile = static_cast<int>(sizeof(SlowFile)) + made->real->szOsFile;
  made->vfs.mxPathname = made->real->mxPathname;
  // Points into the string held by the SlowVfs, so name has to be set first and left alone
  // afterwards; a pause of 200 gives slow-db-sync-200ms.
  made->vfs.zName = made->name.c_str();
  made->vfs.pAppData = made.get();
  made->vfs.xOpen = x_open;
  made->vfs.xDelete = x_delete;
  made->vfs.xAccess = x_access;
  made->vfs.xFullPathname = x_full_pathname;
  made->vfs.xDlOpen = made->real->xDlOpen;
  made->vfs.xDlError = made->real->xDlError;
  made->vfs.xDlSym = made->real->xDlSym;
  made->vfs.xDlClose = made->real->xDlClose;
  made->vfs.xRandomness = x_randomness;
  made->vfs.xSleep = x_sleep;
  made->vfs.xCurrentTime = x_current_time;
  made->vfs.xGetLastError = x_last_error;
  made->vfs.xCurrentTimeInt64 = x_current_time_int64;
  // The 0 leaves the default as it is, so a later call with another pause finds the real file
  // system again and does not stack one sleep on another.
  if (sqlite3_vfs_register(&made->vfs, 0) != SQLITE_OK) throw std::runtime_error("slow file system not registered");
  slot = std::move(made);
  return slot->name;
}

}  // namespace morvinta::storage_test
