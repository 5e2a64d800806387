// The event-log store on disk: write throughput of one long-lived writer, and what the store
// costs on disk, for that writer and for many short-lived processes that each write one record
// and end normally (a script or client that starts, logs and exits).
//
// Counters:
//   items_per_second records committed per second of wall-clock time
//   wal_peak_KiB     the largest the write-ahead file ("eventlog.db-wal") was seen after a record
//   disk_B_per_rec   bytes of every file in the state folder per record at the end
//   text_B_per_rec   bytes of UTF-16 text per record (the payload), for comparison
//   main_holds_all   1 when the main file alone (copied without -wal and -shm) holds every record
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "owutils/EventLog.h"

namespace {

namespace fs = std::filesystem;

std::string FreshStateDirectory() {
  std::random_device random;
  fs::path dir = fs::temp_directory_path() / ("owutils-store-bench-" + std::to_string(random()));
  fs::create_directories(dir);
  setenv("OWUTILS_STATE_DIR", dir.c_str(), 1);
  return dir.string();
}

std::uintmax_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

std::uintmax_t FolderSize(const std::string& dir) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir)) total += FileSize(entry.path().string());
  return total;
}

// The number of records a copy of the main file alone holds (-1 when it cannot be read).
long RecordsInMainFileAlone(const std::string& dir) {
  const std::string copy = dir + "/copy.db";
  std::error_code ignored;
  fs::copy_file(dir + "/eventlog.db", copy, fs::copy_options::overwrite_existing, ignored);
  sqlite3* db = nullptr;
  long count = -1;
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM event_records", -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW) {
      count = static_cast<long>(sqlite3_column_int64(q, 0));
    }
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy + suffix, ignored);
  return count;
}

const std::u16string& Text() {
  static const std::u16string text(600, u'x');
  return text;
}

bool WriteOne(HANDLE source) {
  const char16_t* strings[] = {Text().c_str()};
  return Platform::ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr) != FALSE;
}

void Report(benchmark::State& state, const std::string& dir, long records, std::uintmax_t walPeak) {
  state.counters["wal_peak_KiB"] = static_cast<double>(walPeak) / 1024.0;
  state.counters["disk_B_per_rec"] = records > 0 ? static_cast<double>(FolderSize(dir)) / records : 0;
  state.counters["text_B_per_rec"] = static_cast<double>((Text().size() + 1) * sizeof(char16_t));
}

// One process writes `range(0)` records.
void BM_LongLivedWriter(benchmark::State& state) {
  const std::string dir = FreshStateDirectory();
  const std::string wal = dir + "/eventlog.db-wal";
  HANDLE source = Platform::RegisterEventSourceW(nullptr, u"OWStoreBench");
  long records = 0;
  std::uintmax_t walPeak = 0;
  for (auto _ : state) {
    for (long i = 0; i < state.range(0); ++i) {
      if (!WriteOne(source)) state.SkipWithError("ReportEventW failed");
    }
    records += state.range(0);
    state.PauseTiming();
    walPeak = std::max(walPeak, FileSize(wal));
    state.ResumeTiming();
  }
  Platform::DeregisterEventSource(source);
  state.SetItemsProcessed(records);
  Report(state, dir, records, walPeak);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_LongLivedWriter)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// `range(0)` processes each write one record and end normally; the WAL is looked at after each.
void BM_ShortLivedWriters(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = FreshStateDirectory();
    const std::string wal = dir + "/eventlog.db-wal";
    std::uintmax_t walPeak = 0;
    state.ResumeTiming();
    long failures = 0;
    for (long i = 0; i < state.range(0); ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        HANDLE source = Platform::RegisterEventSourceW(nullptr, u"OWStoreBench");
        const bool ok = source != nullptr && WriteOne(source);
        std::exit(ok ? 0 : 1);  // a normal end: the library's own shutdown runs
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
      walPeak = std::max(walPeak, FileSize(wal));
    }
    state.PauseTiming();
    if (failures != 0) state.SkipWithError("a writer failed");
    Report(state, dir, state.range(0), walPeak);
    state.counters["main_holds_all"] = RecordsInMainFileAlone(dir) == state.range(0) ? 1 : 0;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ShortLivedWriters)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
