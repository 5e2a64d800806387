// Fault injection: a small table of armed faults behind one "anything armed?" flag.
#include "platform/FaultInjection.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/Errors.h"

namespace Platform::FaultInjection {
namespace {

struct Fault {
  const char* operation = nullptr;
  bool isShort = false;
  DWORD value = 0;  // the error, or the byte limit of a short transfer
  unsigned skip = 0;
  unsigned times = 0;  // kForever or the calls still to hit
};

std::atomic<int> g_armed{0};  // number of live faults
std::atomic<unsigned> g_hits{0};
std::mutex g_lock;
Fault g_faults[kMaxFaults];

bool Add(const Fault& fault) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (Fault& slot : g_faults) {
    if (slot.operation == nullptr) {
      slot = fault;
      g_hits.store(0, std::memory_order_relaxed);
      g_armed.fetch_add(1, std::memory_order_release);
      return true;
    }
  }
  return false;
}

// Finds the fault of the given kind armed for `operation`, counts this call against it and
// returns it when the call is to be hit (the slot is freed once used up).
bool Take(const char* operation, bool isShort, DWORD& value) noexcept {
  std::lock_guard<std::mutex> guard(g_lock);
  for (Fault& slot : g_faults) {
    if (slot.operation == nullptr || slot.isShort != isShort || std::strcmp(slot.operation, operation) != 0) {
      continue;
    }
    if (slot.skip > 0) {
      --slot.skip;
      continue;
    }
    value = slot.value;
    if (slot.times != kForever && --slot.times == 0) {
      slot = Fault{};
      g_armed.fetch_sub(1, std::memory_order_release);
    }
    g_hits.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

// The armed power cut and the writes it would throw away, by file.
struct PendingWrite {
  std::uint64_t offset;
  size_t size;
  std::vector<std::uint8_t> previous;
};
struct UnsyncedFile {
  std::shared_ptr<UndoableFile> file;
  std::uint64_t durableSize = 0;  // the length when the first unsynced write came
  std::vector<PendingWrite> writes;
};
struct PowerCut {
  const char* operation = nullptr;  // null: none armed
  unsigned skip = 0;
  unsigned tornSeed = 0;
  bool off = false;
  std::map<std::uint64_t, UnsyncedFile> files;
};
PowerCut g_cut;  // under g_lock

// Whether sector `sector` of file `key` reached the device before the cut (seeded, repeatable).
bool SectorKept(unsigned seed, std::uint64_t key, std::uint64_t sector) noexcept {
  std::uint64_t x = (key * 0x9E3779B97F4A7C15ull) ^ (sector + 0x632BE59BD9B4E019ull) ^ (std::uint64_t{seed} << 32);
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return (x & 1) != 0;
}

// The power goes: every unsynced write is undone, newest first, wholly or sector by sector.
void CutPower() noexcept {
  constexpr std::uint64_t kSector = 512;
  for (auto& [key, unsynced] : g_cut.files) {
    for (auto write = unsynced.writes.rbegin(); write != unsynced.writes.rend(); ++write) {
      const std::uint64_t end = write->offset + write->size;
      for (std::uint64_t at = write->offset; at < end;) {
        const std::uint64_t next = std::min(end, (at / kSector + 1) * kSector);
        if (g_cut.tornSeed == 0 || !SectorKept(g_cut.tornSeed, key, at / kSector)) {
          // Bytes that existed before get their old value; bytes past the old end become zero
          // (a torn extension) or go with the cut below.
          std::vector<std::uint8_t> old(next - at, 0);
          const std::uint64_t from = at - write->offset;
          if (from < write->previous.size()) {
            const size_t n = static_cast<size_t>(std::min<std::uint64_t>(next - at, write->previous.size() - from));
            std::memcpy(old.data(), write->previous.data() + from, n);
          }
          unsynced.file->Put(at, old.data(), old.size());
        }
        at = next;
      }
    }
    if (g_cut.tornSeed == 0) unsynced.file->Cut(unsynced.durableSize);
  }
  g_cut.files.clear();
  g_cut.off = true;
}

// Counts a call against the armed power cut; true when the power is (now) off.
bool PowerCutHits(const char* operation) noexcept {
  if (g_cut.off) return std::strcmp(operation, "CloseHandle") != 0;
  if (g_cut.operation == nullptr || std::strcmp(g_cut.operation, operation) != 0) return false;
  if (g_cut.skip > 0) {
    --g_cut.skip;
    return false;
  }
  CutPower();
  g_hits.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

bool ArmPowerCut(const char* operation, unsigned skip, unsigned tornSeed) {
  if (operation == nullptr) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_cut.operation != nullptr) return false;
  g_cut = PowerCut{};
  g_cut.operation = operation;
  g_cut.skip = skip;
  g_cut.tornSeed = tornSeed;
  g_hits.store(0, std::memory_order_relaxed);
  g_armed.fetch_add(1, std::memory_order_release);
  return true;
}

bool PowerIsOff() noexcept {
  if (g_armed.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  return g_cut.off;
}

bool Armed() noexcept { return g_armed.load(std::memory_order_relaxed) != 0; }

bool RecordingWrites() noexcept {
  if (g_armed.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  return g_cut.operation != nullptr && !g_cut.off;
}

void RecordWrite(std::uint64_t fileKey, std::shared_ptr<UndoableFile> file, std::uint64_t offset, size_t size,
                 std::uint64_t fileSize, std::vector<std::uint8_t> previous) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_cut.operation == nullptr || g_cut.off || file == nullptr) return;
  auto [entry, fresh] = g_cut.files.try_emplace(fileKey);
  if (fresh) {
    entry->second.file = std::move(file);
    entry->second.durableSize = fileSize;
  }
  entry->second.writes.push_back(PendingWrite{offset, size, std::move(previous)});
}

void FileSynced(std::uint64_t fileKey) noexcept {
  if (g_armed.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> guard(g_lock);
  g_cut.files.erase(fileKey);
}

bool Arm(const char* operation, DWORD error, unsigned skip, unsigned times) {
  if (operation == nullptr) return false;
  return Add(Fault{operation, false, error, skip, times});
}

bool ArmShort(const char* operation, DWORD maxBytes, unsigned skip, unsigned times) {
  if (operation == nullptr) return false;
  return Add(Fault{operation, true, maxBytes, skip, times});
}

void Disarm() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (Fault& slot : g_faults) slot = Fault{};
  g_cut = PowerCut{};
  g_armed.store(0, std::memory_order_release);
  g_hits.store(0, std::memory_order_relaxed);
}

bool Check(const char* operation) noexcept {
  if (g_armed.load(std::memory_order_relaxed) == 0) return false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (PowerCutHits(operation)) {
      SetLastError(ERROR_NOT_READY);
      return true;
    }
  }
  DWORD error = 0;
  if (!Take(operation, false, error)) return false;
  SetLastError(error);
  return true;
}

DWORD LimitTransfer(const char* operation, DWORD requested) noexcept {
  if (g_armed.load(std::memory_order_relaxed) == 0) return requested;
  DWORD limit = 0;
  if (!Take(operation, true, limit)) return requested;
  return limit < requested ? limit : requested;
}

unsigned Hits() noexcept { return g_hits.load(std::memory_order_relaxed); }

}  // namespace Platform::FaultInjection
