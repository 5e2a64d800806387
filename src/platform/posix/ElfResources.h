// POSIX backend, internal: the resource table of a resource module, read from the bytes of the
// module file itself, as Windows reads the resources of a module loaded as a data file.
//
// Nothing of the module is loaded or run. The reader follows what the system loader would: the
// ELF header (class, byte order, version and machine of this build, a shared object), the
// program headers (the loadable segments that give every address its place in the file), the
// dynamic section (symbol table, string table, hash tables, relocations) and the exported data
// symbol OWResourceTable (owutils/ResourceModule.h), whose pointers it resolves through the
// module's relative relocations. Every offset, length and count is checked against the bytes
// given, so a file built to mislead the reader is refused, never read past.
//
//   ElfResources resources;
//   const char* reason = nullptr;
//   if (ReadElfResources(bytes, size, resources, reason) != ERROR_SUCCESS) ...refused: reason
//   const OwResourceTable* table = resources.Table();   // null: the module has no table
#pragma once

#include <cstddef>
#include <vector>

#include "owutils/ResourceModule.h"
#include "owutils/WinTypes.h"

namespace Platform::Posix {

// The resource table of one module file. The entries are copies; their texts point into the
// bytes that were read, which must outlive this object.
class ElfResources {
 public:
  ElfResources() = default;
  ElfResources(ElfResources&&) = default;
  ElfResources& operator=(ElfResources&&) = default;
  ElfResources(const ElfResources&) = delete;
  ElfResources& operator=(const ElfResources&) = delete;

  // The table in the layout of a loaded module, or null when the module exports none (or one
  // of another magic or version, which a loaded module's table lookup ignores as well).
  const OwResourceTable* Table() const noexcept { return m_present ? &m_table : nullptr; }

 private:
  friend DWORD ReadElfResources(const unsigned char*, std::size_t, ElfResources&, const char*&) noexcept;
  bool m_present = false;
  OwResourceTable m_table{};
  std::vector<OwResourceString> m_strings;
  std::vector<OwResourceMessage> m_messages;
};

// Reads the resource table of the module file held in `image` (`size` bytes, aligned at least
// as a pointer). Returns ERROR_SUCCESS, also for a valid module without a resource table;
// ERROR_BAD_EXE_FORMAT when the bytes are not a shared object for this machine or any part of
// the way to the table or of the table itself is out of bounds, inconsistent or not in the
// layout (entries out of ascending order, a text outside the file); ERROR_NOT_ENOUGH_MEMORY
// when the entries cannot be held. `reason` gets a short English text of what was wrong (a
// static string), or null on success.
DWORD ReadElfResources(const unsigned char* image, std::size_t size, ElfResources& resources,
                       const char*& reason) noexcept;

}  // namespace Platform::Posix
