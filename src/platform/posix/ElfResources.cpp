// POSIX backend: the resource table of a resource module, read from the module file's bytes.
#include "platform/posix/ElfResources.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

namespace Platform::Posix {
namespace {

// The machine of this build, and the two relocations a resource table's pointers may carry: the
// module's base plus an addend, and a symbol's address plus an addend.
#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
constexpr unsigned kRelative = R_X86_64_RELATIVE;
constexpr unsigned kAbsolute = R_X86_64_64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
constexpr unsigned kRelative = R_386_RELATIVE;
constexpr unsigned kAbsolute = R_386_32;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
constexpr unsigned kRelative = R_AARCH64_RELATIVE;
constexpr unsigned kAbsolute = R_AARCH64_ABS64;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
constexpr unsigned kRelative = R_ARM_RELATIVE;
constexpr unsigned kAbsolute = R_ARM_ABS32;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr unsigned kMachine = EM_RISCV;
constexpr unsigned kRelative = R_RISCV_RELATIVE;
constexpr unsigned kAbsolute = R_RISCV_64;
#else
#error "ElfResources.cpp: give the ELF machine and relocation types of this processor"
#endif

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Dyn = ElfW(Dyn);
using Sym = ElfW(Sym);
using Rel = ElfW(Rel);
using Rela = ElfW(Rela);
using Word = ElfW(Addr);  // an address, and a pointer stored in the module
using Relr = Word;        // one entry of a packed relative relocation table

constexpr unsigned char kClass = sizeof(Word) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kEncoding = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
constexpr char kTableName[] = OWUTILS_RESOURCE_TABLE_SYMBOL;

// String and message entries share one layout, so one reader serves both.
static_assert(sizeof(OwResourceString) == sizeof(OwResourceMessage));
static_assert(offsetof(OwResourceString, id) == offsetof(OwResourceMessage, id));
static_assert(offsetof(OwResourceString, length) == offsetof(OwResourceMessage, length));
static_assert(offsetof(OwResourceString, text) == offsetof(OwResourceMessage, text));
static_assert(sizeof(OwResourceString::text) == sizeof(Word));
static_assert(sizeof(OwResourceTable::strings) == sizeof(Word));

unsigned RelocationType(Word info) {
  if constexpr (sizeof(Word) == 8) {
    return static_cast<unsigned>(ELF64_R_TYPE(info));
  } else {
    return static_cast<unsigned>(ELF32_R_TYPE(info));
  }
}
Word RelocationSymbol(Word info) {
  if constexpr (sizeof(Word) == 8) {
    return ELF64_R_SYM(info);
  } else {
    return ELF32_R_SYM(info);
  }
}

// Why a file was refused; thrown inside the reader and caught at its edge.
struct Refusal {
  const char* reason;
};

// The file's bytes; every read is bounds-checked.
class Bytes {
 public:
  Bytes(const unsigned char* data, std::uint64_t size) : m_data(data), m_size(size) {}
  bool Contains(std::uint64_t offset, std::uint64_t length) const {
    return offset <= m_size && length <= m_size - offset;
  }
  template <typename T>
  T Read(std::uint64_t offset, const char* what) const {
    if (!Contains(offset, sizeof(T))) throw Refusal{what};
    T value;
    std::memcpy(&value, m_data + offset, sizeof(T));
    return value;
  }
  const unsigned char* At(std::uint64_t offset) const { return m_data + offset; }
  std::uint64_t Size() const { return m_size; }

 private:
  const unsigned char* m_data;
  std::uint64_t m_size;
};

// `count` records of `size` bytes, without overflow: the total, or a refusal when it cannot fit
// in `limit` bytes.
std::uint64_t Span(std::uint64_t count, std::uint64_t size, std::uint64_t limit, const char* what) {
  if (size != 0 && count > limit / size) throw Refusal{what};
  return count * size;
}

// What a relocation makes of one pointer of the module.
struct Fixup {
  enum State : unsigned char { kNone, kValue, kUnknown, kTwice } state = kNone;
  Word value = 0;
};

class Module {
 public:
  explicit Module(const Bytes& bytes) : m_bytes(bytes) {
    ReadHeaders();
    ReadDynamicSection();
  }

  // The address of the exported resource table, or nothing when the module exports none.
  std::optional<Word> FindTable() const;

  // The module's pointers at `places` (sorted, each once) as addresses of the module: null stays
  // null, any other value needs a relocation this reader understands.
  std::vector<Word> ResolvePointers(const std::vector<Word>& places) const;

  // The file offset of `length` bytes at `address`, all inside the file part of one loadable
  // segment.
  std::optional<std::uint64_t> Offset(Word address, std::uint64_t length) const {
    for (const Phdr& segment : m_segments) {
      if (address < segment.p_vaddr) continue;
      std::uint64_t into = address - segment.p_vaddr;
      if (into <= segment.p_filesz && length <= segment.p_filesz - into) return segment.p_offset + into;
    }
    return std::nullopt;
  }
  std::uint64_t OffsetOf(Word address, std::uint64_t length, const char* what) const {
    std::optional<std::uint64_t> offset = Offset(address, length);
    if (!offset) throw Refusal{what};
    return *offset;
  }

 private:
  void ReadHeaders();
  void ReadSectionHeaders(const Ehdr& header);
  void ReadDynamicSection();
  std::uint64_t SymbolCount() const;
  void Record(const std::vector<Word>& places, std::vector<Fixup>& fixups, Word place, Fixup fixup) const;
  Fixup Relocation(unsigned type, Word symbol, Word addend) const;

  const Bytes& m_bytes;
  std::vector<Phdr> m_segments;  // loadable, inside the file
  std::optional<Phdr> m_dynamic;
  std::optional<Word> m_dynsymSectionSize;  // the first SHT_DYNSYM section: size and address
  Word m_dynsymSectionAddress = 0;
  Word m_symtab = 0, m_strtab = 0, m_strsz = 0, m_hash = 0, m_gnuHash = 0;
  Word m_rela = 0, m_relasz = 0, m_rel = 0, m_relsz = 0, m_relr = 0, m_relrsz = 0;
  bool m_hasSymtab = false, m_hasStrtab = false, m_hasStrsz = false, m_hasHash = false, m_hasGnuHash = false;
  std::uint64_t m_symbolCount = 0;
  std::uint64_t m_symtabOffset = 0, m_strtabOffset = 0;
};

void Module::ReadHeaders() {
  const Bytes& bytes = m_bytes;
  if (bytes.Size() < SELFMAG || std::memcmp(bytes.At(0), ELFMAG, SELFMAG) != 0) throw Refusal{"not an ELF file"};
  Ehdr header = bytes.Read<Ehdr>(0, "ELF header cut short");
  if (header.e_ident[EI_CLASS] != kClass) throw Refusal{"ELF class of another machine"};
  if (header.e_ident[EI_DATA] != kEncoding) throw Refusal{"byte order of another machine"};
  if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT) {
    throw Refusal{"unknown ELF version"};
  }
  if (header.e_type != ET_DYN) throw Refusal{"not a shared object"};
  if (header.e_machine != kMachine) throw Refusal{"built for another machine"};
  if (header.e_ehsize < sizeof(Ehdr)) throw Refusal{"ELF header size wrong"};

  if (header.e_phnum == 0 || header.e_phnum == PN_XNUM) throw Refusal{"no program headers"};
  if (header.e_phentsize != sizeof(Phdr)) throw Refusal{"program header size wrong"};
  if (!bytes.Contains(header.e_phoff, Span(header.e_phnum, sizeof(Phdr), bytes.Size(), "program headers outside the file"))) {
    throw Refusal{"program headers outside the file"};
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Phdr segment = bytes.Read<Phdr>(header.e_phoff + std::uint64_t{i} * sizeof(Phdr), "program headers outside the file");
    if (segment.p_type == PT_LOAD) {
      if (!bytes.Contains(segment.p_offset, segment.p_filesz)) throw Refusal{"segment outside the file"};
      if (segment.p_filesz > segment.p_memsz || segment.p_vaddr + segment.p_memsz < segment.p_vaddr) {
        throw Refusal{"segment sizes inconsistent"};
      }
      // The loader maps a segment page by page: its place in the file and in memory agree in
      // every address bit below the page, and so in alignment.
      if (((segment.p_offset ^ segment.p_vaddr) & (alignof(Word) - 1)) != 0) throw Refusal{"segment misaligned"};
      m_segments.push_back(segment);
    } else if (segment.p_type == PT_DYNAMIC && !m_dynamic) {
      m_dynamic = segment;
    }
  }
  if (m_segments.empty()) throw Refusal{"no loadable segment"};
  if (!m_dynamic) throw Refusal{"no dynamic section"};
  ReadSectionHeaders(header);
}

// The loader ignores sections, but a module whose section headers point outside the file is
// not one our build made; the dynamic symbol section is a last source of the symbol count.
void Module::ReadSectionHeaders(const Ehdr& header) {
  if (header.e_shoff == 0) return;
  if (header.e_shentsize != sizeof(Shdr)) throw Refusal{"section header size wrong"};
  std::uint64_t count = header.e_shnum;
  if (count == 0) count = m_bytes.Read<Shdr>(header.e_shoff, "section headers outside the file").sh_size;
  if (!m_bytes.Contains(header.e_shoff, Span(count, sizeof(Shdr), m_bytes.Size(), "section headers outside the file"))) {
    throw Refusal{"section headers outside the file"};
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    Shdr section = m_bytes.Read<Shdr>(header.e_shoff + i * sizeof(Shdr), "section headers outside the file");
    if (section.sh_type != SHT_NOBITS && !m_bytes.Contains(section.sh_offset, section.sh_size)) {
      throw Refusal{"section outside the file"};
    }
    if (section.sh_type == SHT_DYNSYM && section.sh_entsize == sizeof(Sym) && !m_dynsymSectionSize) {
      m_dynsymSectionSize = section.sh_size;
      m_dynsymSectionAddress = section.sh_addr;
    }
  }
}

void Module::ReadDynamicSection() {
  if (!m_bytes.Contains(m_dynamic->p_offset, m_dynamic->p_filesz)) throw Refusal{"dynamic section outside the file"};
  std::uint64_t count = m_dynamic->p_filesz / sizeof(Dyn);
  Word symbolSize = sizeof(Sym), relaSize = sizeof(Rela), relSize = sizeof(Rel), relrSize = sizeof(Relr);
  for (std::uint64_t i = 0; i < count; ++i) {
    Dyn entry = m_bytes.Read<Dyn>(m_dynamic->p_offset + i * sizeof(Dyn), "dynamic section outside the file");
    if (entry.d_tag == DT_NULL) break;
    Word value = entry.d_un.d_val;
    // As the loader, the last entry of a kind counts.
    switch (entry.d_tag) {
      case DT_SYMTAB: m_symtab = value; m_hasSymtab = true; break;
      case DT_STRTAB: m_strtab = value; m_hasStrtab = true; break;
      case DT_STRSZ: m_strsz = value; m_hasStrsz = true; break;
      case DT_SYMENT: symbolSize = value; break;
      case DT_HASH: m_hash = value; m_hasHash = true; break;
      case DT_GNU_HASH: m_gnuHash = value; m_hasGnuHash = true; break;
      case DT_RELA: m_rela = value; break;
      case DT_RELASZ: m_relasz = value; break;
      case DT_RELAENT: relaSize = value; break;
      case DT_REL: m_rel = value; break;
      case DT_RELSZ: m_relsz = value; break;
      case DT_RELENT: relSize = value; break;
      case DT_RELR: m_relr = value; break;
      case DT_RELRSZ: m_relrsz = value; break;
      case DT_RELRENT: relrSize = value; break;
      default: break;
    }
  }
  if (symbolSize != sizeof(Sym) || relaSize != sizeof(Rela) || relSize != sizeof(Rel) || relrSize != sizeof(Relr)) {
    throw Refusal{"dynamic record size wrong"};
  }
  if (!m_hasSymtab || !m_hasStrtab || !m_hasStrsz) throw Refusal{"no dynamic symbol table"};
  if (m_relasz % sizeof(Rela) != 0 || m_relsz % sizeof(Rel) != 0 || m_relrsz % sizeof(Relr) != 0) {
    throw Refusal{"relocation table size wrong"};
  }
  m_strtabOffset = OffsetOf(m_strtab, m_strsz, "string table outside the file");
  m_symbolCount = SymbolCount();
  m_symtabOffset = OffsetOf(m_symtab, Span(m_symbolCount, sizeof(Sym), m_bytes.Size(), "symbol table outside the file"),
                            "symbol table outside the file");
}

// The number of dynamic symbols, which the dynamic section does not state: the chain count of
// the hash table, or the end of the last chain of the GNU hash table, or the symbol section's
// size.
std::uint64_t Module::SymbolCount() const {
  if (m_hasHash) {
    std::uint64_t at = OffsetOf(m_hash, 8, "hash table outside the file");
    return m_bytes.Read<std::uint32_t>(at + 4, "hash table outside the file");
  }
  if (m_hasGnuHash) {
    constexpr const char* kOutside = "GNU hash table outside the file";
    std::uint64_t at = OffsetOf(m_gnuHash, 16, kOutside);
    std::uint64_t buckets = m_bytes.Read<std::uint32_t>(at, kOutside);
    std::uint64_t first = m_bytes.Read<std::uint32_t>(at + 4, kOutside);
    std::uint64_t bloom = m_bytes.Read<std::uint32_t>(at + 8, kOutside);
    std::uint64_t bucketsAt = at + 16 + bloom * sizeof(Word);
    if (!m_bytes.Contains(bucketsAt, buckets * 4)) throw Refusal{kOutside};
    std::uint64_t last = 0;
    for (std::uint64_t i = 0; i < buckets; ++i) {
      last = std::max<std::uint64_t>(last, m_bytes.Read<std::uint32_t>(bucketsAt + i * 4, kOutside));
    }
    if (last == 0) return first;  // no symbol is hashed
    if (last < first) throw Refusal{"GNU hash table inconsistent"};
    std::uint64_t chainsAt = bucketsAt + buckets * 4;
    while ((m_bytes.Read<std::uint32_t>(chainsAt + (last - first) * 4, kOutside) & 1) == 0) ++last;
    return last + 1;
  }
  if (m_dynsymSectionSize && m_dynsymSectionAddress == m_symtab) return *m_dynsymSectionSize / sizeof(Sym);
  throw Refusal{"no symbol count"};
}

std::optional<Word> Module::FindTable() const {
  constexpr std::uint64_t kNameSize = sizeof kTableName;  // with its terminator
  for (std::uint64_t i = 1; i < m_symbolCount; ++i) {
    Sym symbol = m_bytes.Read<Sym>(m_symtabOffset + i * sizeof(Sym), "symbol table outside the file");
    if (symbol.st_name >= m_strsz || kNameSize > m_strsz - symbol.st_name ||
        std::memcmp(m_bytes.At(m_strtabOffset + symbol.st_name), kTableName, kNameSize) != 0) {
      continue;
    }
    // What the loader's symbol lookup would find: a defined, global data symbol of the module.
    unsigned binding = ELF64_ST_BIND(symbol.st_info);
    unsigned type = ELF64_ST_TYPE(symbol.st_info);
    if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx == SHN_ABS ||
        (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) ||
        type == STT_TLS || type == STT_SECTION || type == STT_FILE) {
      continue;
    }
    return symbol.st_value;
  }
  return std::nullopt;
}

Fixup Module::Relocation(unsigned type, Word symbol, Word addend) const {
  if (type == kRelative) return {Fixup::kValue, addend};
  if (type == kAbsolute && symbol != 0 && symbol < m_symbolCount) {
    Sym target = m_bytes.Read<Sym>(m_symtabOffset + symbol * sizeof(Sym), "symbol table outside the file");
    // A symbol of the module itself: an address in it. Anything else has no meaning here.
    if (target.st_shndx != SHN_UNDEF && target.st_shndx != SHN_ABS) return {Fixup::kValue, target.st_value + addend};
  }
  return {Fixup::kUnknown, 0};
}

void Module::Record(const std::vector<Word>& places, std::vector<Fixup>& fixups, Word place, Fixup fixup) const {
  auto it = std::lower_bound(places.begin(), places.end(), place);
  if (it == places.end() || *it != place) return;
  Fixup& slot = fixups[static_cast<std::size_t>(it - places.begin())];
  // Two relocations of one pointer would make its value depend on their order.
  slot = slot.state == Fixup::kNone ? fixup : Fixup{Fixup::kTwice, 0};
}

std::vector<Word> Module::ResolvePointers(const std::vector<Word>& places) const {
  constexpr const char* kOutside = "relocations outside the file";
  std::vector<Fixup> fixups(places.size());
  // The word stored at a place: the addend of a relocation without one of its own.
  auto stored = [this](Word place, bool& known) -> Word {
    std::optional<std::uint64_t> at = Offset(place, sizeof(Word));
    known = at.has_value();
    return known ? m_bytes.Read<Word>(*at, "pointer outside the file") : 0;
  };
  if (m_relasz != 0) {
    std::uint64_t at = OffsetOf(m_rela, m_relasz, kOutside);
    for (std::uint64_t i = 0; i < m_relasz / sizeof(Rela); ++i) {
      Rela entry = m_bytes.Read<Rela>(at + i * sizeof(Rela), kOutside);
      unsigned type = RelocationType(entry.r_info);
      if (type == 0) continue;  // R_*_NONE
      Record(places, fixups, entry.r_offset,
             Relocation(type, RelocationSymbol(entry.r_info), static_cast<Word>(entry.r_addend)));
    }
  }
  if (m_relsz != 0) {
    std::uint64_t at = OffsetOf(m_rel, m_relsz, kOutside);
    for (std::uint64_t i = 0; i < m_relsz / sizeof(Rel); ++i) {
      Rel entry = m_bytes.Read<Rel>(at + i * sizeof(Rel), kOutside);
      unsigned type = RelocationType(entry.r_info);
      if (type == 0 || !std::binary_search(places.begin(), places.end(), entry.r_offset)) continue;
      bool known = false;
      Word addend = stored(entry.r_offset, known);
      Record(places, fixups, entry.r_offset,
             known ? Relocation(type, RelocationSymbol(entry.r_info), addend) : Fixup{Fixup::kUnknown, 0});
    }
  }
  if (m_relrsz != 0) {
    // Packed relative relocations: an even entry is an address to relocate; an odd entry is a
    // bitmap of the words after the last address (bit 1 the next word, and so on).
    constexpr unsigned kBits = 8 * sizeof(Relr) - 1;
    std::uint64_t at = OffsetOf(m_relr, m_relrsz, kOutside);
    Word next = 0;
    for (std::uint64_t i = 0; i < m_relrsz / sizeof(Relr); ++i) {
      Relr entry = m_bytes.Read<Relr>(at + i * sizeof(Relr), kOutside);
      Word first = next, last = next;  // the words this entry covers: [first, last]
      if ((entry & 1) == 0) {
        first = last = entry;
        next = entry + sizeof(Word);
      } else {
        last = next + (kBits - 1) * sizeof(Word);
        next += kBits * sizeof(Word);
      }
      for (auto it = std::lower_bound(places.begin(), places.end(), first); it != places.end() && *it <= last; ++it) {
        Word index = (*it - first) / sizeof(Word);
        bool relocated = (entry & 1) == 0 || ((*it - first) % sizeof(Word) == 0 && ((entry >> (index + 1)) & 1) != 0);
        if (!relocated) continue;
        bool known = false;
        Word addend = stored(*it, known);
        Record(places, fixups, *it, known ? Fixup{Fixup::kValue, addend} : Fixup{Fixup::kUnknown, 0});
      }
    }
  }
  std::vector<Word> values(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    bool known = false;
    Word word = stored(places[i], known);
    if (!known) throw Refusal{"pointer outside the file"};
    switch (fixups[i].state) {
      case Fixup::kValue: values[i] = fixups[i].value; break;
      case Fixup::kUnknown: throw Refusal{"pointer with a relocation of another kind"};
      case Fixup::kTwice: throw Refusal{"pointer relocated twice"};
      case Fixup::kNone:
        // Without a relocation a pointer can only be null: any other value would not follow
        // the module to wherever the loader put it.
        if (word != 0) throw Refusal{"pointer without a relocation"};
        values[i] = 0;
        break;
    }
  }
  return values;
}

// Reads `count` entries at module address `address` into `entries`, their texts resolved to
// places in `image`.
template <typename Entry>
void ReadEntries(const Module& module, const Bytes& bytes, Word address, std::uint32_t count,
                 std::vector<Entry>& entries) {
  if (count == 0) return;
  if (address == 0) throw Refusal{"entries missing"};
  std::uint64_t at = module.OffsetOf(address, Span(count, sizeof(Entry), bytes.Size(), "entries outside the file"),
                                     "entries outside the file");
  std::vector<Word> places(count);
  for (std::uint32_t i = 0; i < count; ++i) places[i] = address + std::uint64_t{i} * sizeof(Entry) + offsetof(Entry, text);
  std::vector<Word> texts = module.ResolvePointers(places);
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t entryAt = at + std::uint64_t{i} * sizeof(Entry);
    Entry entry{};
    entry.id = bytes.Read<std::uint32_t>(entryAt + offsetof(Entry, id), "entries outside the file");
    entry.length = bytes.Read<std::uint32_t>(entryAt + offsetof(Entry, length), "entries outside the file");
    if (i > 0 && entry.id <= entries.back().id) throw Refusal{"entries not in ascending order"};
    if (texts[i] != 0) {
      std::uint64_t textAt = module.OffsetOf(texts[i], std::uint64_t{entry.length} * sizeof(char16_t), "text outside the file");
      if (textAt % alignof(char16_t) != 0) throw Refusal{"text misaligned"};
      entry.text = reinterpret_cast<const char16_t*>(bytes.At(textAt));
    }
    entries.push_back(entry);
  }
}

}  // namespace

DWORD ReadElfResources(const unsigned char* image, std::size_t size, ElfResources& resources,
                       const char*& reason) noexcept {
  resources = ElfResources();
  reason = nullptr;
  try {
    Bytes bytes(image, size);
    Module module(bytes);
    std::optional<Word> address = module.FindTable();
    if (!address) return ERROR_SUCCESS;
    constexpr const char* kOutside = "resource table outside the file";
    std::uint64_t at = module.OffsetOf(*address, sizeof(OwResourceTable), kOutside);
    OwResourceTable& table = resources.m_table;
    table.magic = bytes.Read<std::uint32_t>(at + offsetof(OwResourceTable, magic), kOutside);
    table.version = bytes.Read<std::uint16_t>(at + offsetof(OwResourceTable, version), kOutside);
    // A table of another layout is no table to read, as for a loaded module.
    if (table.magic != kOwResourceMagic || table.version != kOwResourceVersion) return ERROR_SUCCESS;
    table.language = bytes.Read<std::uint16_t>(at + offsetof(OwResourceTable, language), kOutside);
    table.stringCount = bytes.Read<std::uint32_t>(at + offsetof(OwResourceTable, stringCount), kOutside);
    table.messageCount = bytes.Read<std::uint32_t>(at + offsetof(OwResourceTable, messageCount), kOutside);
    // The places are in ascending order, as ResolvePointers needs them.
    static_assert(offsetof(OwResourceTable, strings) < offsetof(OwResourceTable, messages));
    std::vector<Word> lists = module.ResolvePointers(
        {*address + offsetof(OwResourceTable, strings), *address + offsetof(OwResourceTable, messages)});
    ReadEntries(module, bytes, lists[0], table.stringCount, resources.m_strings);
    ReadEntries(module, bytes, lists[1], table.messageCount, resources.m_messages);
    table.strings = resources.m_strings.empty() ? nullptr : resources.m_strings.data();
    table.messages = resources.m_messages.empty() ? nullptr : resources.m_messages.data();
    resources.m_present = true;
    return ERROR_SUCCESS;
  } catch (const Refusal& refusal) {
    resources = ElfResources();
    reason = refusal.reason;
    return ERROR_BAD_EXE_FORMAT;
  } catch (const std::bad_alloc&) {
    resources = ElfResources();
    reason = "out of memory";
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace Platform::Posix
