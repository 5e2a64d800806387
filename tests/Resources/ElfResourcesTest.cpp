// The reader of resource tables from module files: damaged and hostile modules are refused for
// what is wrong with them, and never read past.
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "owutils/ResourceModule.h"
#include "platform/posix/ElfResources.h"

namespace {

using Platform::Posix::ElfResources;
using Platform::Posix::ReadElfResources;

// A module file to damage, found through its section headers (a way the reader does not take).
struct ModuleFile {
  // The whole module file; each case's damage edits these bytes in place.
  std::vector<unsigned char> bytes;

  // A file that cannot be opened leaves bytes empty, so the first At throws.
  explicit ModuleFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Bounds-checked view of a T at a file offset. It throws instead of reading past the end, and
  // the reference is invalid once bytes is resized.
  template <typename T>
  T& At(std::uint64_t offset) {
    if (offset + sizeof(T) > bytes.size()) throw std::out_of_range("past the module's end");
    return *reinterpret_cast<T*>(bytes.data() + offset);
  }
  // Walks consecutive T records from offset with no count limit. When nothing matches, the walk
  // ends by At throwing at the end of the bytes.
  template <typename T, typename Match>
  T& Find(std::uint64_t offset, Match match) {
    for (;; offset += sizeof(T)) {
      if (match(At<T>(offset))) return At<T>(offset);
    }
  }
  ElfW(Ehdr)& Header() { return At<ElfW(Ehdr)>(0); }
  ElfW(Phdr)& Segment(unsigned type) {
    return Find<ElfW(Phdr)>(Header().e_phoff, [&](auto& p) { return p.p_type == type; });
  }
  ElfW(Shdr)& Section(unsigned type) {
    return Find<ElfW(Shdr)>(Header().e_shoff, [&](auto& s) { return s.sh_type == type; });
  }
  ElfW(Dyn)& Dynamic(ElfW(Sxword) tag) {
    return Find<ElfW(Dyn)>(Section(SHT_DYNAMIC).sh_offset, [&](auto& d) { return d.d_tag == tag; });
  }
  // Maps a virtual address to a file offset through the section containing it. The unsigned
  // subtraction wraps for addresses below sh_addr, so such sections fail the test. NOBITS and
  // unallocated sections have no such mapping. Example: address 0x4010 in a section at 0x4000 of
  // size 0x100 stored at offset 0x3000 gives 0x3010.
  std::uint64_t Offset(ElfW(Addr) address) {
    auto& s = Find<ElfW(Shdr)>(Header().e_shoff, [&](auto& s) {
      return s.sh_type != SHT_NOBITS && s.sh_addr != 0 && address - s.sh_addr < s.sh_size;
    });
    return s.sh_offset + (address - s.sh_addr);
  }
  ElfW(Sym)& TableSymbol() {
    // The dynamic symbol section's sh_link is the index of its string section, whose offset is the
    // base of the symbol names.
    std::uint64_t names = At<ElfW(Shdr)>(Header().e_shoff + Section(SHT_DYNSYM).sh_link * sizeof(ElfW(Shdr))).sh_offset;
    return Find<ElfW(Sym)>(Section(SHT_DYNSYM).sh_offset, [&](auto& symbol) {
      return std::strcmp(reinterpret_cast<const char*>(&bytes[names + symbol.st_name]), OWUTILS_RESOURCE_TABLE_SYMBOL) == 0;
    });
  }
  // Byte distance from the start of the symbol section divided by the record size gives the index
  // that ELF64_R_INFO needs.
  ElfW(Word) TableSymbolIndex() {
    return static_cast<ElfW(Word)>((reinterpret_cast<unsigned char*>(&TableSymbol()) - &bytes[Section(SHT_DYNSYM).sh_offset]) /
                                   sizeof(ElfW(Sym)));
  }
  OwResourceTable& Table() { return At<OwResourceTable>(Offset(TableSymbol().st_value)); }
  // Address of the table's strings pointer, the place whose relocation says where the entries lie.
  ElfW(Addr) StringsAddress() { return TableSymbol().st_value + offsetof(OwResourceTable, strings); }
  ElfW(Rela)& Relocation(ElfW(Addr) place) {
    return Find<ElfW(Rela)>(Section(SHT_RELA).sh_offset, [&](auto& r) { return r.r_offset == place; });
  }
  // The module stores the strings pointer as a RELA relocation, so its addend holds the entries'
  // address; entry i lies i entries further on.
  ElfW(Addr) StringAddress(unsigned i) {
    return static_cast<ElfW(Addr)>(Relocation(StringsAddress()).r_addend) + i * sizeof(OwResourceString);
  }
  OwResourceString& String(unsigned i) { return At<OwResourceString>(Offset(StringAddress(i))); }
  ElfW(Rela)& TextRelocation(unsigned i) { return Relocation(StringAddress(i) + offsetof(OwResourceString, text)); }

  // Reads the first `size` bytes from a copy aligned as a data-file load's; the texts read point
  // into the copy, which lives until the next read.
  DWORD Read(ElfResources& resources, const char*& reason, std::size_t size) {
    // 64-bit words give 8-byte alignment. size / 8 + 1 words always cover size bytes with zero
    // padding; for example, 41 bytes take 6 words (48 bytes).
    m_copy.assign(size / 8 + 1, 0);
    std::memcpy(m_copy.data(), bytes.data(), size);
    return ReadElfResources(reinterpret_cast<const unsigned char*>(m_copy.data()), size, resources, reason);
  }

 private:
  // Owns the bytes that a read's texts point into, so the next Read invalidates the previous
  // result.
  std::vector<std::uint64_t> m_copy;
};

const std::string kModule = std::string(OWTEST_MODULE_DIR) + "/linked/gnu-hash/OWLinkedRes409.so";

// Each case damages one thing on the way to the texts; the reader names what it refused. Bounds
// checked through a shared helper have one case here; the fuzz target tries the rest.
TEST(ElfResourcesTest, RefusesDamagedModules) {
#if !defined(__x86_64__)
  // The cases build x86-64 relocation records (ELF64_R_INFO, R_X86_64_64).
  GTEST_SKIP() << "the cases damage relocations of this machine";
#endif
  // Larger than the module file, so any size or addend set to it reaches past the end.
  constexpr std::uint64_t kHuge = 0x7fffffff;
  const struct {
    const char* name;
    std::function<void(ModuleFile&)> damage;
    const char* reason;  // null: read, with (`table`) or without a table
    bool table = false;
  } cases[] = {
      {"cut inside the header", [](ModuleFile& f) { f.bytes.resize(40); }, "ELF header cut short"},
      {"other class", [](ModuleFile& f) { f.bytes[EI_CLASS] ^= 3; }, "ELF class of another machine"},
      {"other byte order", [](ModuleFile& f) { f.bytes[EI_DATA] ^= 3; }, "byte order of another machine"},
      {"other machine", [](ModuleFile& f) { f.Header().e_machine = EM_NONE; }, "built for another machine"},
      {"a program", [](ModuleFile& f) { f.Header().e_type = ET_EXEC; }, "not a shared object"},
      {"program headers outside",
       [](ModuleFile& f) { f.Header().e_phoff = f.bytes.size() - sizeof(ElfW(Phdr)); }, "program headers outside the file"},
      {"segment outside", [](ModuleFile& f) { f.Segment(PT_LOAD).p_filesz = kHuge; }, "segment outside the file"},
      {"no dynamic section", [](ModuleFile& f) { f.Segment(PT_DYNAMIC).p_type = PT_NULL; }, "no dynamic section"},
      {"section headers outside", [](ModuleFile& f) { f.Header().e_shoff = f.bytes.size() - 8; },
       "section headers outside the file"},
      {"section outside", [](ModuleFile& f) { f.Section(SHT_DYNSYM).sh_size = kHuge; }, "section outside the file"},
      {"record size", [](ModuleFile& f) { f.Dynamic(DT_RELAENT).d_un.d_val = 16; }, "dynamic record size wrong"},
      // Without a hash table the symbol section still counts the symbols; without both, nothing.
      {"no hash table", [](ModuleFile& f) { f.Dynamic(DT_GNU_HASH).d_tag = DT_LOOS; }, nullptr, true},
      {"no symbol count",
       [](ModuleFile& f) {
         // With both the hash table and the section headers gone, the reader has nowhere left to
         // count the symbols.
         f.Dynamic(DT_GNU_HASH).d_tag = DT_LOOS;
         f.Header().e_shoff = 0;
       },
       "no symbol count"},
      {"no table symbol", [](ModuleFile& f) { f.bytes[f.Offset(f.Dynamic(DT_STRTAB).d_un.d_ptr) + f.TableSymbol().st_name] = 'X'; },
       nullptr, false},
      {"table of another layout", [](ModuleFile& f) { f.Table().version = 2; }, nullptr, false},
      {"too many strings", [](ModuleFile& f) { f.Table().stringCount = kHuge; }, "entries outside the file"},
      {"text outside", [](ModuleFile& f) { f.TextRelocation(1).r_addend = kHuge; }, "text outside the file"},
      {"text misaligned", [](ModuleFile& f) { f.TextRelocation(1).r_addend += 1; }, "text misaligned"},
      {"ids out of order", [](ModuleFile& f) { std::swap(f.String(0).id, f.String(1).id); },
       "entries not in ascending order"},
      {"pointer not relocated",
       [](ModuleFile& f) {
         // Writes the target address into the place itself and clears the relocation's type, so
         // the pointer looks resolved but has no valid relocation.
         ElfW(Rela)& relocation = f.Relocation(f.StringsAddress());
         f.At<ElfW(Addr)>(f.Offset(relocation.r_offset)) = relocation.r_addend;
         relocation.r_info = 0;
       },
       "pointer without a relocation"},
      // A pointer may also be relocated as a symbol's address plus an addend.
      {"symbol relocation",
       [](ModuleFile& f) {
         // Subtracting the symbol's value keeps symbol plus addend equal to the old address, so
         // entry 2 must still read "Highest id".
         ElfW(Rela)& relocation = f.TextRelocation(2);
         relocation.r_addend -= f.TableSymbol().st_value;
         relocation.r_info = ELF64_R_INFO(f.TableSymbolIndex(), R_X86_64_64);
       },
       nullptr, true},
      {"pointer relocated otherwise", [](ModuleFile& f) { f.TextRelocation(0).r_info = ELF64_R_INFO(0, 250); },
       "pointer with a relocation of another kind"},
      {"pointer relocated twice",
       [](ModuleFile& f) {
         // Moves entry 1's relocation onto entry 0's place, so one place has two relocations.
         ElfW(Rela)& second = f.TextRelocation(1);
         second.r_offset = f.TextRelocation(0).r_offset;
       },
       "pointer relocated twice"},
  };
  // Each case starts from a fresh copy of the module, so damages never add up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleFile file(kModule);
    c.damage(file);
    ElfResources resources;
    const char* reason = nullptr;
    DWORD result = file.Read(resources, reason, file.bytes.size());
    if (c.reason == nullptr) {
      // reason is streamed only to explain an unexpected failure.
      EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS)) << reason;
      ASSERT_EQ(resources.Table() != nullptr, c.table);
      if (c.table) {
        // The third entry is the one that the symbol-relocation case rewires.
        const OwResourceString& last = resources.Table()->strings[2];
        EXPECT_EQ(std::u16string(last.text, last.length), u"Highest id");
      }
    } else {
      EXPECT_EQ(result, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
      EXPECT_STREQ(reason, c.reason);
      // A refused module must leave no table behind.
      EXPECT_EQ(resources.Table(), nullptr);
    }
  }
}

}  // namespace
