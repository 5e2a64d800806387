// The reader of resource tables from module files (a module loaded as a data file), fed with
// whole files: any bytes at all, and mutations of a real module from the seeds.
//
// Properties: the reader never reads outside the file (the input sits in a heap block of
// exactly its size, so AddressSanitizer sees any overrun); it either refuses the file with
// ERROR_BAD_EXE_FORMAT and a reason, or gives a table whose entries are in ascending order and
// whose texts lie wholly inside the file, suitably aligned.
//
// fuzz max_len: 65536   (the seeds are whole modules)
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "platform/posix/ElfResources.h"

namespace {

template <typename Entry>
void CheckEntries(const Entry* entries, std::uint32_t count, const unsigned char* begin, const unsigned char* end) {
  FUZZ_CHECK(count == 0 || entries != nullptr);
  for (std::uint32_t i = 0; i < count; ++i) {
    FUZZ_CHECK(i == 0 || entries[i - 1].id < entries[i].id);
    const auto* text = reinterpret_cast<const unsigned char*>(entries[i].text);
    if (text == nullptr) continue;
    FUZZ_CHECK(text >= begin && text <= end);
    FUZZ_CHECK(entries[i].length <= static_cast<std::size_t>(end - text) / sizeof(char16_t));
    FUZZ_CHECK(reinterpret_cast<std::uintptr_t>(text) % alignof(char16_t) == 0);
    // Every unit is read, so that an overrun the checks above missed still shows.
    volatile char16_t sum = 0;
    for (std::uint32_t k = 0; k < entries[i].length; ++k) sum = static_cast<char16_t>(sum + entries[i].text[k]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A block of exactly the input's size, aligned as new[] aligns, as the copy a data-file load
  // reads the file into.
  std::unique_ptr<unsigned char[]> image(new unsigned char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(image.get(), data, size);
  Platform::Posix::ElfResources resources;
  const char* reason = nullptr;
  DWORD result = Platform::Posix::ReadElfResources(image.get(), size, resources, reason);
  if (result != ERROR_SUCCESS) {
    FUZZ_CHECK(result == ERROR_BAD_EXE_FORMAT || result == ERROR_NOT_ENOUGH_MEMORY);
    FUZZ_CHECK(reason != nullptr && resources.Table() == nullptr);
    return 0;
  }
  FUZZ_CHECK(reason == nullptr);
  if (const OwResourceTable* table = resources.Table()) {
    FUZZ_CHECK(table->magic == kOwResourceMagic && table->version == kOwResourceVersion);
    CheckEntries(table->strings, table->stringCount, image.get(), image.get() + size);
    CheckEntries(table->messages, table->messageCount, image.get(), image.get() + size);
  }
  return 0;
}
