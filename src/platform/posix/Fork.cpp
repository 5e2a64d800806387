// POSIX backend: the system calls the library's fork handlers (platform/Fork.h).
#include "platform/Fork.h"

#include <pthread.h>

namespace Platform::Fork {

void InstallHandlers() { pthread_atfork(Prepare, Parent, Child); }

}  // namespace Platform::Fork
