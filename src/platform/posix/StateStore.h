// POSIX backend: the SQLite databases in the state directory that back the registry and the
// event log. Not part of the platform interface; only the posix backend includes this.
//
// A StateStore is one database file, shared by every thread of the process through one
// connection under one lock, and by other processes through SQLite's own locking: the journal is
// a write-ahead log, a busy peer is waited for (busy timeout), every write is one IMMEDIATE
// transaction. A store whose file is corrupt or not a database makes the calls fail with the
// store's corruption code; the connection is then dropped, so that a repaired or replaced file is
// picked up by the next call.
//
// On disk:
// - The store file is created private (0600; the -wal and -shm files take the store file's mode,
//   so a mode the operator grants on the store carries over to them). The folder is made 0700.
// - Reading never creates anything: a store that does not exist reads as an empty one, and a
//   store this process may only read is opened read-only (see OpenSnapshot for one at rest in
//   WAL form).
// - The write-ahead log stays small: a commit that finds it past kCheckpointFrames pages copies
//   it into the main file (a checkpoint that never waits: when another process is reading, it
//   copies what it can and the next commit tries again), and the next write restarts it.
// - When the process ends normally or the library is unloaded, the connections are closed; the
//   last one to close folds the write-ahead log into the main file and removes the -wal and -shm
//   files, leaving the main file as the whole store. A store that others may read (the operator
//   granted group or other read access on it) is then also left in rollback-journal form, so
//   that a reader without write access can open it without creating files. A killed writer
//   leaves its write-ahead log, which the next connection recovers.
// - Space comes back: the pages of removed rows are kept in the file's free list and reused by
//   later writes, and Compact() gives them back to the file system (after a log is cleared).
// - A store carries its layout version (PRAGMA user_version); the upgrades run in the first
//   write transaction that finds an older one.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "owutils/WinTypes.h"

namespace Platform::posix {

// The state folder as a native path; with `create`, created (0700) when missing.
bool NativeStateDirectory(std::string& path, bool create = true);

// Upper-case form of a UTF-16 name, for comparing names without regard to case as Windows does
// (each unit mapped on its own, as the system's upcase table does).
std::u16string FoldName(const std::u16string& name);

class StateStore;

// A prepared statement of the store's connection, reset when it goes out of scope. Text is bound
// and read as UTF-16 blobs, so that names and strings keep their exact units.
class Statement {
 public:
  Statement(StateStore& store, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The SQLite result of preparing (SQLITE_OK when usable).
  int Prepared() const noexcept { return m_rc; }
  void Bind(int index, std::int64_t value);
  void Bind(int index, const std::u16string& text);
  void BindBlob(int index, const void* data, size_t size);
  void BindUtf8(int index, const std::string& text);
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step();
  std::int64_t Int(int column) const;
  std::u16string Text(int column) const;
  const void* Blob(int column, size_t& size) const;

 private:
  sqlite3_stmt* m_stmt = nullptr;
  int m_rc;
};

class StateStore {
 public:
  // How a commit reaches the disk. Full: the write-ahead log is synced at every commit, so a
  // committed write survives a power failure. Normal: a committed write is in the write-ahead
  // log (survives a crash of the writing process) and reaches the disk at the next checkpoint;
  // a power failure may lose the last commits but never damages the store.
  enum class Sync { Full, Normal };

  // Pages of write-ahead log after which a commit checkpoints (4 KiB pages: 3.2 MB), and the
  // size the log file is cut back to when it restarts.
  static constexpr int kCheckpointFrames = 800;
  static constexpr std::int64_t kJournalSizeLimit = 2 * 1024 * 1024;

  // `fileName` inside the state folder. `schema` creates the first layout (CREATE ... IF NOT
  // EXISTS, run in a write transaction); `upgrades` is a null-terminated list of scripts, the
  // i-th bringing layout i to i + 1 (an existing store without a version is layout 0).
  // `corruptError` is the Win32 code for a damaged store; `forkRank` orders the store's lock
  // among the library's locks at a fork (platform/Fork.h).
  StateStore(const char* fileName, const char* schema, DWORD corruptError, Sync sync, const char* const* upgrades,
             int forkRank);
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  using Work = std::function<DWORD(StateStore&)>;
  // Runs `work` in one write transaction (BEGIN IMMEDIATE ... COMMIT); a non-zero result of
  // `work` rolls it back. Creates the store when it does not exist. Returns ERROR_SUCCESS or the
  // Win32 code of the failure.
  DWORD Write(const Work& work);
  // Runs `work` in one read transaction, seeing one consistent state of the store; never
  // writes (a missing store reads as an empty one).
  DWORD Read(const Work& work);

  // Outside a transaction: rewrites the store without its free pages and cuts the file to what
  // it holds (best effort: with another process inside the store, nothing is done).
  void Compact() noexcept;

  // Maps a SQLite result to a Win32 code (and marks the connection for reopening when the store
  // turned out to be damaged).
  DWORD Error(int rc);

  sqlite3* Connection() const noexcept { return m_db; }
  sqlite3_stmt* Prepare(const char* sql, int& rc);

  // Closes every store's connection (a normal end of the process or the library's unload): the
  // last connection of all processes leaves the main file holding the whole store. A store in
  // use by another thread for longer than a moment is left as it is. Later calls still work,
  // each on a connection of its own that is closed again at its end.
  static void CloseAll() noexcept;

  // In a child process after fork(): the connection inherited from the parent is replaced
  // at the next call.
  void AbandonAfterFork() noexcept;

 private:
  enum class Mode { None, Empty, ReadOnly, ReadWrite };

  DWORD Run(const Work& work, bool write);
  DWORD Attempt(const Work& work, bool write);
  DWORD Open(bool write);
  DWORD OpenFile(const std::string& path, bool write);
  DWORD OpenEmpty();
  DWORD OpenSnapshot(const std::string& path);
  DWORD PrepareLayout();
  void Close(bool fold = true) noexcept;

  const char* m_fileName;
  const char* m_schema;
  const char* const* m_upgrades;
  DWORD m_corruptError;
  Sync m_sync;
  std::recursive_timed_mutex m_lock;
  sqlite3* m_db = nullptr;
  Mode m_mode = Mode::None;
  bool m_prepared = false;  // layout made and upgraded on this connection
  std::string m_path;       // file the connection is for
  long m_pid = 0;           // process that opened it; a forked child opens its own
  bool m_reopen = false;
  bool m_closeAfterUse = false;  // after CloseAll: one connection per call
  int m_snapshotLock = -1;       // see OpenSnapshot
  std::unordered_map<const char*, sqlite3_stmt*> m_statements;  // by SQL text pointer
};

}  // namespace Platform::posix
