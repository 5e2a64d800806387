// Loading a resource module: as a data file (the file read and its table checked, as the event
// log does for every record's message module) against a program-module load through the system
// loader, and a string lookup through each kind of handle.
#include <benchmark/benchmark.h>

#include "owutils/Paths.h"
#include "platform/Modules.h"
#include "platform/Process.h"

namespace {

// A shipped module, built in <build>/lib beside this program's <build>/bench.
const CString& EngineModule() {
  static const CString path = [] {
    char16_t buffer[4096];
    DWORD n = Platform::GetModuleFileNameW(nullptr, buffer, 4096);
    CString program(buffer, static_cast<int>(n));
    CString bench = program.Left(program.ReverseFind(u'\\'));
    return Paths::Combine(Paths::Combine(bench.Left(bench.ReverseFind(u'\\')), u"lib"), u"OWEngineRes409.so");
  }();
  return path;
}

void BM_LoadAndFree(benchmark::State& state, DWORD flags) {
  for (auto _ : state) {
    HMODULE module = Platform::LoadLibraryExW(EngineModule().GetString(), nullptr, flags);
    if (module == nullptr) return state.SkipWithError("no engine module");
    Platform::FreeLibrary(module);
  }
}
BENCHMARK_CAPTURE(BM_LoadAndFree, Datafile, Platform::kLoadLibraryAsDatafile);
BENCHMARK_CAPTURE(BM_LoadAndFree, Program, DWORD{0});

void BM_LoadStringW(benchmark::State& state, DWORD flags) {
  HMODULE module = Platform::LoadLibraryExW(EngineModule().GetString(), nullptr, flags);
  if (module == nullptr) return state.SkipWithError("no engine module");
  UINT id = 1000;
  for (auto _ : state) {
    const char16_t* text = nullptr;
    benchmark::DoNotOptimize(Platform::LoadStringW(module, id, reinterpret_cast<char16_t*>(&text), 0));
    id = id == 1309 ? 1000 : id + 1;
  }
  Platform::FreeLibrary(module);
}
BENCHMARK_CAPTURE(BM_LoadStringW, Datafile, Platform::kLoadLibraryAsDatafile);
BENCHMARK_CAPTURE(BM_LoadStringW, Program, DWORD{0});

}  // namespace

BENCHMARK_MAIN();
