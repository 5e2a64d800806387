// POSIX backend: SQLite databases in the state directory.
#include "platform/posix/StateStore.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/Errors.h"
#include "platform/Fork.h"

namespace Platform::posix {
namespace {

constexpr int kBusyTimeoutMs = 30000;

locale_t UnicodeLocale() {
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

}  // namespace

std::u16string FoldName(const std::u16string& name) {
  std::u16string folded(name);
  locale_t locale = UnicodeLocale();
  for (char16_t& c : folded) {
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    } else if (locale != static_cast<locale_t>(0) && (c < 0xD800 || c > 0xDFFF)) {
      wint_t upper = towupper_l(static_cast<wint_t>(c), locale);
      if (upper < 0x10000 && (upper < 0xD800 || upper > 0xDFFF)) c = static_cast<char16_t>(upper);
    }
  }
  return folded;
}

// ---- Statement ------------------------------------------------------------------------------

Statement::Statement(StateStore& store, const char* sql) { m_stmt = store.Prepare(sql, m_rc); }

Statement::~Statement() {
  if (m_stmt != nullptr) {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
}

void Statement::Bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }

void Statement::Bind(int index, const std::u16string& text) {
  BindBlob(index, text.data(), text.size() * sizeof(char16_t));
}

void Statement::BindBlob(int index, const void* data, size_t size) {
  // A zero-length blob is still a blob (not NULL), so that empty names compare equal.
  static const char kEmpty = 0;
  sqlite3_bind_blob64(m_stmt, index, size == 0 ? &kEmpty : data, size, SQLITE_TRANSIENT);
}

void Statement::BindUtf8(int index, const std::string& text) {
  sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int Statement::Step() { return m_stmt == nullptr ? m_rc : sqlite3_step(m_stmt); }

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::u16string Statement::Text(int column) const {
  size_t size = 0;
  const void* data = Blob(column, size);
  std::u16string text(size / sizeof(char16_t), u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
  return text;
}

const void* Statement::Blob(int column, size_t& size) const {
  const void* data = sqlite3_column_blob(m_stmt, column);
  size = static_cast<size_t>(sqlite3_column_bytes(m_stmt, column));
  return data;
}

// ---- StateStore -----------------------------------------------------------------------------

namespace {

// Every store of the process, for CloseAll. Never destroyed: stores live until the process ends.
std::mutex& StoresLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<StateStore*>& Stores() {
  static auto* stores = new std::vector<StateStore*>;
  return *stores;
}

// Closes the stores when the process ends normally or the library is unloaded.
struct CloseAtExit {
  ~CloseAtExit() { StateStore::CloseAll(); }
} g_closeAtExit;

// After a commit: a write-ahead log past its limit is copied into the main file. The checkpoint
// is passive: it takes no lock that a writer waits for and waits for no reader; the pages a
// reader still needs are copied by a later commit. Once everything is copied, the next write
// starts the log over from its beginning (and cuts the file back to kJournalSizeLimit).
int CheckpointWhenLong(void*, sqlite3* db, const char* name, int frames) {
  if (frames >= StateStore::kCheckpointFrames) {
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

bool CanWrite(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
         faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) == 0;
}

// Whether the store file says WAL (file format versions 2 at offsets 18 and 19) while no
// process has it open in that form (no -wal file).
bool AtRestInWalForm(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char versions[2] = {};
  const bool wal = ::pread(fd, versions, 2, 18) == 2 && versions[0] == 2 && versions[1] == 2;
  ::close(fd);
  struct stat st;
  return wal && ::stat((path + "-wal").c_str(), &st) != 0 && errno == ENOENT;
}

// Takes group and other rights from a file made by a release that created its stores 0644.
void MakePrivate(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    ::chmod(path.c_str(), st.st_mode & 0700);
  }
}

// The first column of the first row of `sql`.
int QueryInt(sqlite3* db, const char* sql, int& value) {
  auto first = [](void* out, int, char** values, char**) {
    *static_cast<int*>(out) = values[0] != nullptr ? std::atoi(values[0]) : 0;
    return 0;
  };
  value = 0;
  return sqlite3_exec(db, sql, first, &value, nullptr);
}

const std::string& JournalSizeLimit() {
  static const std::string pragma = "PRAGMA journal_size_limit=" + std::to_string(StateStore::kJournalSizeLimit);
  return pragma;
}

}  // namespace

StateStore::StateStore(const char* fileName, const char* schema, DWORD corruptError, Sync sync,
                       const char* const* upgrades, int forkRank)
    : m_fileName(fileName), m_schema(schema), m_upgrades(upgrades), m_corruptError(corruptError), m_sync(sync) {
  {
    std::lock_guard<std::mutex> guard(StoresLock());
    Stores().push_back(this);
  }
  // At a fork no thread is inside the store (and so inside SQLite); the child opens its own.
  Fork::Register(this, forkRank,
                 {[](void* store) { static_cast<StateStore*>(store)->m_lock.lock(); },
                  [](void* store) { static_cast<StateStore*>(store)->m_lock.unlock(); },
                  [](void* store) {
                    auto* self = static_cast<StateStore*>(store);
                    new (&self->m_lock) std::recursive_timed_mutex();  // unlocked, owned by no one
                    self->AbandonAfterFork();
                  }});
}

StateStore::~StateStore() {
  Fork::Unregister(this);
  {
    std::lock_guard<std::mutex> guard(StoresLock());
    auto& stores = Stores();
    stores.erase(std::remove(stores.begin(), stores.end(), this), stores.end());
  }
  std::lock_guard<std::recursive_timed_mutex> guard(m_lock);
  Close();
}

void StateStore::CloseAll() noexcept {
  std::vector<StateStore*> stores;
  {
    std::lock_guard<std::mutex> guard(StoresLock());
    stores = Stores();
  }
  for (StateStore* store : stores) {
    // Waits at most 200 ms for a thread still inside the store. Polled with try_lock: a timed
    // lock goes through pthread_mutex_clocklock, which ThreadSanitizer does not intercept, so it
    // would take every later unlock for an unlock of a mutex nobody holds.
    std::unique_lock<std::recursive_timed_mutex> guard(store->m_lock, std::defer_lock);
    for (int attempt = 0; attempt < 200 && !guard.try_lock(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!guard.owns_lock()) continue;
    store->Close();
    store->m_closeAfterUse = true;
  }
}

void StateStore::AbandonAfterFork() noexcept {
  // Closed lazily, in Close(), by the child: without a transaction open (no thread was inside
  // the store at the fork), closing only drops SQLite's bookkeeping of the parent's connection
  // in this process; the parent's locks belong to the parent and stay.
  m_reopen = true;
}

void StateStore::Close(bool fold) noexcept {
  if (m_db != nullptr) {
    for (auto& entry : m_statements) sqlite3_finalize(entry.second);
    const bool inherited = m_pid != static_cast<long>(getpid());
    struct stat st;
    if (fold && !inherited && !m_reopen && m_prepared && ::stat(m_path.c_str(), &st) == 0 && (st.st_mode & 044) != 0) {
      // A store the operator lets others read is left in rollback-journal form by the last
      // connection that wrote, so that a reader without write access needs no -wal or -shm file
      // (which it could not create). With another connection open anywhere this fails at once
      // and the store stays as it is; a private store stays in WAL form, which SQLite's own
      // close folds into the main file.
      sqlite3_busy_timeout(m_db, 0);
      sqlite3_exec(m_db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(m_db);
  }
  m_statements.clear();
  if (m_snapshotLock >= 0) ::close(m_snapshotLock);
  m_snapshotLock = -1;
  m_db = nullptr;
  m_mode = Mode::None;
  m_prepared = false;
  m_path.clear();
  m_reopen = false;
}

DWORD StateStore::Error(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:  // a statement the store's tables cannot serve: not our schema
    case SQLITE_MISMATCH:
      m_reopen = true;
      return m_corruptError;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: {
      m_reopen = true;
      int error = m_db != nullptr ? sqlite3_system_errno(m_db) : 0;
      if (error != 0) return Win32ErrorFromErrno(error);
      return (rc & 0xFF) == SQLITE_CANTOPEN ? static_cast<DWORD>(ERROR_CANTOPEN) : static_cast<DWORD>(ERROR_IO_DEVICE);
    }
    default:
      m_reopen = true;
      return m_corruptError;
  }
}

sqlite3_stmt* StateStore::Prepare(const char* sql, int& rc) {
  auto found = m_statements.find(sql);
  if (found != m_statements.end()) {
    rc = SQLITE_OK;
    return found->second;
  }
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  m_statements.emplace(sql, stmt);
  return stmt;
}

DWORD StateStore::Open(bool write) {
  std::string directory;
  if (!NativeStateDirectory(directory, write)) return GetLastError();
  const std::string path = directory + "/" + m_fileName;
  if (m_db != nullptr && !m_reopen && path == m_path && m_pid == static_cast<long>(getpid())) {
    switch (m_mode) {
      case Mode::ReadWrite:
        return !write || m_prepared ? static_cast<DWORD>(ERROR_SUCCESS) : PrepareLayout();
      case Mode::ReadOnly:
        if (!write) return ERROR_SUCCESS;
        break;
      case Mode::Empty: {
        struct stat st;
        if (!write && ::stat(path.c_str(), &st) != 0 && errno == ENOENT) return ERROR_SUCCESS;  // still none
        break;
      }
      case Mode::None:
        break;
    }
  }
  Close(!m_reopen);
  if (!write) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return Win32ErrorFromErrno(errno);
      m_path = path;
      return OpenEmpty();
    }
  }
  return OpenFile(path, write);
}

// A store that does not exist reads as an empty one: the layout in memory, without a file.
DWORD StateStore::OpenEmpty() {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  m_db = db;
  m_pid = static_cast<long>(getpid());
  m_mode = Mode::Empty;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, m_schema, nullptr, nullptr, nullptr);
  for (int i = 0; rc == SQLITE_OK && m_upgrades != nullptr && m_upgrades[i] != nullptr; ++i) {
    rc = sqlite3_exec(db, m_upgrades[i], nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) return ERROR_SUCCESS;
  DWORD error = rc == SQLITE_NOMEM ? static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY) : m_corruptError;
  Close(false);
  return error;
}

DWORD StateStore::OpenFile(const std::string& path, bool write) {
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (write) {
    // Created here, private, so that SQLite (which would make it 0644) finds it existing.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno != EEXIST) {
      return Win32ErrorFromErrno(errno);
    }
    flags |= SQLITE_OPEN_READWRITE;
  } else if (CanWrite(path)) {
    // A reader that may write opens the store read-write all the same (still without a write
    // transaction), so that it can recover a write-ahead log a killed writer left.
    flags |= SQLITE_OPEN_READWRITE;
  } else {
    if (AtRestInWalForm(path)) return OpenSnapshot(path);
    flags |= SQLITE_OPEN_READONLY;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  m_db = db;
  m_pid = static_cast<long>(getpid());
  m_path = path;
  m_mode = (flags & SQLITE_OPEN_READWRITE) != 0 ? Mode::ReadWrite : Mode::ReadOnly;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 0);
    rc = sqlite3_exec(db, m_sync == Sync::Full ? "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
                                               : "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;",
                      nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK && m_mode == Mode::ReadWrite) {
    sqlite3_wal_hook(db, CheckpointWhenLong, nullptr);
    rc = sqlite3_exec(db, JournalSizeLimit().c_str(), nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK && write) return PrepareLayout();
  if (rc == SQLITE_OK) return ERROR_SUCCESS;
  DWORD error = Error(rc);
  if (error == ERROR_SUCCESS) error = m_corruptError;
  Close(false);
  return error;
}

// A store at rest in WAL form (no process has it open: no -wal file) cannot be opened read-only
// by SQLite, which would have to create the -wal and -shm files. A reader that may not write
// reads the main file as it is, which then holds the whole store: it takes the read lock that
// SQLite's own readers take on the file (the shared range of the lock-byte page at 1 GiB), which
// keeps a writer that comes along from folding its log into the file while the read lasts, and
// opens it as immutable for one call.
DWORD StateStore::OpenSnapshot(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0x40000002;  // SHARED_FIRST
  lock.l_len = 510;           // SHARED_SIZE
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    ::close(fd);
    return ERROR_BUSY;  // a writer is folding its log in: tried again
  }
  m_snapshotLock = fd;
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static const char kHex[] = "0123456789abcdef";
      uri += '%';
      uri += kHex[(static_cast<unsigned char>(c) >> 4) & 15];
      uri += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      uri += c;
    }
  }
  uri += "?immutable=1";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  m_db = db;
  m_pid = static_cast<long>(getpid());
  m_path = path;
  m_mode = Mode::ReadOnly;
  m_reopen = true;  // a snapshot serves one call
  if (rc == SQLITE_OK) return ERROR_SUCCESS;
  DWORD error = Error(rc);
  Close(false);
  return error == ERROR_SUCCESS ? m_corruptError : error;
}

// Makes the layout on a read-write connection: a new store gets incremental vacuum, the
// write-ahead log and the current layout; an older one is upgraded.
DWORD StateStore::PrepareLayout() {
  int rc = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  int version = 0;
  bool existed = false;
  if (rc == SQLITE_OK) rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    int tables = 0;
    rc = QueryInt(m_db, "PRAGMA user_version", version);
    if (rc == SQLITE_OK) rc = QueryInt(m_db, "SELECT count(*) FROM sqlite_master", tables);
    existed = tables > 0;
    if (rc == SQLITE_OK) rc = sqlite3_exec(m_db, m_schema, nullptr, nullptr, nullptr);
    int latest = 0;
    while (m_upgrades != nullptr && m_upgrades[latest] != nullptr) ++latest;
    for (int i = version; rc == SQLITE_OK && i < latest; ++i) rc = sqlite3_exec(m_db, m_upgrades[i], nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && version < latest) {
      rc = sqlite3_exec(m_db, ("PRAGMA user_version=" + std::to_string(latest)).c_str(), nullptr, nullptr, nullptr);
    }
    int end = sqlite3_exec(m_db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = end;
  }
  if (rc != SQLITE_OK) {
    DWORD error = Error(rc);
    if (error == ERROR_SUCCESS) error = m_corruptError;
    Close(false);
    return error;
  }
  if (existed && version == 0) {
    // A store of the first layout, made when stores were created 0644: its files become private.
    for (const char* suffix : {"", "-wal", "-shm"}) MakePrivate(m_path + suffix);
  }
  m_prepared = true;
  return ERROR_SUCCESS;
}

void StateStore::Compact() noexcept {
  std::lock_guard<std::recursive_timed_mutex> guard(m_lock);
  if (m_db == nullptr || m_mode != Mode::ReadWrite || m_pid != static_cast<long>(getpid()) ||
      sqlite3_get_autocommit(m_db) == 0) {
    return;
  }
  // Never waits: with another process inside the store, the space comes back another time.
  sqlite3_busy_timeout(m_db, 0);
  if (sqlite3_exec(m_db, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK) {
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
}

DWORD StateStore::Run(const Work& work, bool write) {
  std::lock_guard<std::recursive_timed_mutex> guard(m_lock);
  // A nested call (a store operation made by the work of another) joins the open transaction.
  if (m_db != nullptr && m_pid == static_cast<long>(getpid()) && sqlite3_get_autocommit(m_db) == 0) {
    try {
      return work(*this);
    } catch (const std::bad_alloc&) {
      return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
      return ERROR_GEN_FAILURE;
    }
  }
  // SQLite's busy handler does not cover every wait: switching a database to WAL, recovering
  // a WAL left by a killed writer and some lock upgrades answer SQLITE_BUSY at once. Such an
  // attempt changed nothing, so it is simply made again, within the same time limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0;; ++attempt) {
    error = Attempt(work, write);
    if (error != ERROR_BUSY || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + (attempt % 8) * (1 + getpid() % 3)));
  }
  if (m_closeAfterUse) Close();
  return error;
}

DWORD StateStore::Attempt(const Work& work, bool write) {
  DWORD error = Open(write);
  if (error != ERROR_SUCCESS) return error;
  int rc = sqlite3_exec(m_db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Error(rc);
  try {
    error = work(*this);
  } catch (const std::bad_alloc&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    error = ERROR_GEN_FAILURE;
  }
  if (error == ERROR_SUCCESS) {
    rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      error = Error(rc);
      sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  } else {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  if (m_reopen) Close(false);
  return error;
}

DWORD StateStore::Write(const Work& work) { return Run(work, true); }
DWORD StateStore::Read(const Work& work) { return Run(work, false); }

}  // namespace Platform::posix
