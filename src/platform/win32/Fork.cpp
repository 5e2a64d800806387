// Win32 backend: there is no fork(), so the library's fork handlers (platform/Fork.h) are never
// called.
#include "platform/Fork.h"

namespace Platform::Fork {

void InstallHandlers() {}

}  // namespace Platform::Fork
