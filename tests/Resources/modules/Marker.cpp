// Code in a resource module: creates the file that OWTEST_MODULE_MARKER names when the module is
// loaded as a program module, so that a test can tell whether any of the module's code ran.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void MarkLoaded() {
  const char* path = std::getenv("OWTEST_MODULE_MARKER");
  if (path == nullptr || *path == 0) return;
  if (std::FILE* file = std::fopen(path, "w")) std::fclose(file);
}

}  // namespace
