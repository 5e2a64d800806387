// Platform service: the library's locks across fork().
//
// A process that forks while other threads are inside the library gets a child with one thread;
// a lock another thread held at that moment would stay held in the child for ever, and the
// child would hang in its first settings or event-log call. So the library's locks register
// here. Before fork() the forking thread takes every registered lock, outer locks first (lower
// ranks first; the same rank in the order of registration), so that at the fork no other thread
// is inside a locked section, SQLite included (the stores call it only under their locks).
// After the fork, parent and child release them again (in the child through the `child` hooks,
// where the stores also drop the connections they inherited). The POSIX backend installs the
// handlers with pthread_atfork at the first registration; a system without fork never calls
// them.
//
// Register and Unregister must not be called while holding a registered lock (the forking
// thread holds the registry of locks while it takes them).
#pragma once

#include <mutex>

namespace Platform::Fork {

// Ranks of the library's locks: a lock is taken before the locks of higher rank it may be held
// with.
enum Rank : int {
  kLoggerRank = 100,        // an event logger's lock (held while it writes to the stores)
  kNamedObjectsRank = 200,  // the named-object table
  kEventLogStoreRank = 300,
  kRegistryStoreRank = 400,
  kLeafRank = 500,          // locks held only around a few lines that take no other lock
};

struct Hooks {
  void (*lock)(void* object);
  void (*unlock)(void* object);  // in the parent
  // In the child, instead of `unlock` (null: `unlock`). A re-entrant mutex cannot be unlocked
  // there: it names its owner by the thread's kernel id, which the child's thread does not
  // have, so it is made anew.
  void (*child)(void* object);
};

// Registers `object` (replacing an earlier registration of the same object).
void Register(void* object, int rank, Hooks hooks);
void Unregister(void* object);

// A plain mutex that lives as long as the process.
template <typename Mutex>
void RegisterMutex(Mutex& mutex, int rank) {
  Register(&mutex, rank,
           {[](void* m) { static_cast<Mutex*>(m)->lock(); }, [](void* m) { static_cast<Mutex*>(m)->unlock(); },
            nullptr});
}

// The handlers: before the fork in the forking thread, after it in the parent and in the child.
void Prepare();
void Parent();
void Child();

// Backend: makes the system call the handlers at every fork (called once, at the first
// registration; does nothing on a system without fork).
void InstallHandlers();

}  // namespace Platform::Fork
