// The library's locks across fork(): the registry of locks and the three handlers.
#include "platform/Fork.h"

#include <algorithm>
#include <vector>

namespace Platform::Fork {
namespace {

struct Entry {
  void* object;
  int rank;
  unsigned long long order;
  Hooks hooks;
};

struct Registry {
  std::mutex lock;  // held by the forking thread from Prepare to Parent or Child
  std::vector<Entry> entries;  // in the order locks are taken
  unsigned long long next = 0;
};

// Never destroyed: locks register and unregister until the process ends.
Registry& Locks() {
  static auto* registry = new Registry;
  return *registry;
}

void Release(Registry& registry, bool child) {
  for (auto entry = registry.entries.rbegin(); entry != registry.entries.rend(); ++entry) {
    (child && entry->hooks.child != nullptr ? entry->hooks.child : entry->hooks.unlock)(entry->object);
  }
}

}  // namespace

void Register(void* object, int rank, Hooks hooks) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  Registry& registry = Locks();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto& entries = registry.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.object == object; }),
                entries.end());
  const Entry entry{object, rank, registry.next++, hooks};
  auto at = std::upper_bound(entries.begin(), entries.end(), entry, [](const Entry& a, const Entry& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
  });
  entries.insert(at, entry);
}

void Unregister(void* object) {
  Registry& registry = Locks();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto& entries = registry.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.object == object; }),
                entries.end());
}

void Prepare() {
  Registry& registry = Locks();
  registry.lock.lock();
  for (const Entry& entry : registry.entries) entry.hooks.lock(entry.object);
}

void Parent() {
  Registry& registry = Locks();
  Release(registry, false);
  registry.lock.unlock();
}

void Child() {
  Registry& registry = Locks();
  Release(registry, true);
  registry.lock.unlock();
}

}  // namespace Platform::Fork
