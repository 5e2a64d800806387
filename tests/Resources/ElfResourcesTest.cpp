// The reader of resource tables from module files: damaged and hostile modules are refused for
// what is wrong with them, and never read past.
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "owutils/ResourceModule.h"
#include "platform/posix/ElfResources.h"

namespace {

using Platform::Posix::ElfResources;
using Platform::Posix::ReadElfResources;

// A module file to damage, found through its section headers (a way the reader does not take).
struct ModuleFile {
  std::vector<unsigned char> bytes;

  explicit ModuleFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  template <typename T>
  T& At(std::uint64_t offset) {
    EXPECT_LE(offset + sizeof(T), bytes.size());
    return *reinterpret_cast<T*>(bytes.data() + offset);
  }
  ElfW(Ehdr)& Header() { return At<ElfW(Ehdr)>(0); }
  ElfW(Phdr)& Segment(unsigned type) {
    for (unsigned i = 0;; ++i) {
      auto& segment = At<ElfW(Phdr)>(Header().e_phoff + i * sizeof(ElfW(Phdr)));
      if (segment.p_type == type) return segment;
    }
  }
  ElfW(Shdr)& Section(unsigned type) {
    for (unsigned i = 0;; ++i) {
      auto& section = At<ElfW(Shdr)>(Header().e_shoff + i * sizeof(ElfW(Shdr)));
      if (section.sh_type == type) return section;
    }
  }
  std::uint64_t Offset(ElfW(Addr) address) {
    for (unsigned i = 0; i < Header().e_shnum; ++i) {
      auto& section = At<ElfW(Shdr)>(Header().e_shoff + i * sizeof(ElfW(Shdr)));
      if (section.sh_type != SHT_NOBITS && section.sh_addr != 0 && address >= section.sh_addr &&
          address < section.sh_addr + section.sh_size) {
        return section.sh_offset + (address - section.sh_addr);
      }
    }
    ADD_FAILURE() << "no section holds " << address;
    return 0;
  }
  ElfW(Dyn)& Dynamic(ElfW(Sxword) tag) {
    for (std::uint64_t at = Section(SHT_DYNAMIC).sh_offset;; at += sizeof(ElfW(Dyn))) {
      if (At<ElfW(Dyn)>(at).d_tag == tag) return At<ElfW(Dyn)>(at);
    }
  }
  ElfW(Sym)& TableSymbol() {
    const ElfW(Shdr)& symbols = Section(SHT_DYNSYM);
    const ElfW(Shdr)& names = At<ElfW(Shdr)>(Header().e_shoff + symbols.sh_link * sizeof(ElfW(Shdr)));
    for (std::uint64_t at = symbols.sh_offset;; at += sizeof(ElfW(Sym))) {
      auto& symbol = At<ElfW(Sym)>(at);
      if (std::strcmp(reinterpret_cast<const char*>(&bytes[names.sh_offset + symbol.st_name]),
                      OWUTILS_RESOURCE_TABLE_SYMBOL) == 0) {
        return symbol;
      }
    }
  }
  OwResourceTable& Table() { return At<OwResourceTable>(Offset(TableSymbol().st_value)); }
  ElfW(Addr) StringsAddress() { return TableSymbol().st_value + offsetof(OwResourceTable, strings); }
  // The string entry `i`, and its address.
  OwResourceString& String(unsigned i) { return At<OwResourceString>(Offset(StringAddress(i))); }
  ElfW(Addr) StringAddress(unsigned i) {
    return static_cast<ElfW(Addr)>(Relocation(StringsAddress()).r_addend) + i * sizeof(OwResourceString);
  }
  ElfW(Rela)& Relocation(ElfW(Addr) place) {
    const ElfW(Shdr)& table = Section(SHT_RELA);
    for (std::uint64_t at = table.sh_offset;; at += sizeof(ElfW(Rela))) {
      if (At<ElfW(Rela)>(at).r_offset == place) return At<ElfW(Rela)>(at);
    }
  }
  ElfW(Rela)& TextRelocation(unsigned i) { return Relocation(StringAddress(i) + offsetof(OwResourceString, text)); }

  // Reads the first `size` bytes (all by default) from a copy aligned as a mapping would be; the
  // texts read point into the copy, which lives until the next read.
  DWORD Read(ElfResources& resources, const char*& reason, std::size_t size = SIZE_MAX) {
    size = std::min(size, bytes.size());
    m_copy.assign(size / 8 + 1, 0);
    std::memcpy(m_copy.data(), bytes.data(), size);
    return ReadElfResources(reinterpret_cast<const unsigned char*>(m_copy.data()), size, resources, reason);
  }

 private:
  std::vector<std::uint64_t> m_copy;
};

const std::string kModule = std::string(OWTEST_MODULE_DIR) + "/linked/gnu-hash/OWLinkedRes409.so";

bool HasRela() {
  ModuleFile file(kModule);
  for (unsigned i = 0; i < file.Header().e_shnum; ++i) {
    if (file.At<ElfW(Shdr)>(file.Header().e_shoff + i * sizeof(ElfW(Shdr))).sh_type == SHT_RELA) return true;
  }
  return false;
}

TEST(ElfResourcesTest, ReadsAModule) {
  ModuleFile file(kModule);
  ElfResources resources;
  const char* reason = "";
  ASSERT_EQ(file.Read(resources, reason), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(reason, nullptr);
  const OwResourceTable* table = resources.Table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->language, 0x409);
  ASSERT_EQ(table->stringCount, 3u);
  EXPECT_EQ(std::u16string(table->strings[2].text, table->strings[2].length), u"Highest id");
  EXPECT_EQ(table->strings[2].id, 65535u);
  ASSERT_EQ(table->messageCount, 2u);
  EXPECT_EQ(std::u16string(table->messages[0].text, table->messages[0].length), u"One line with an insert %1.\r\n");
}

// Each case damages one thing on the way to the texts; the reader names what it refused.
TEST(ElfResourcesTest, RefusesDamagedModules) {
  if (!HasRela()) GTEST_SKIP() << "the cases damage relocations with explicit addends";
  constexpr std::uint64_t kHuge = 0x7fffffff;
  const struct {
    const char* name;
    std::function<void(ModuleFile&)> damage;
    const char* reason;  // null: read, with (`table`) or without a table
    bool table = false;
  } cases[] = {
      {"cut inside the header", [](ModuleFile& f) { f.bytes.resize(40); }, "ELF header cut short"},
      {"not ELF", [](ModuleFile& f) { f.bytes[1] = 'X'; }, "not an ELF file"},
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
      {"string table outside", [](ModuleFile& f) { f.Dynamic(DT_STRSZ).d_un.d_val = kHuge; },
       "string table outside the file"},
      {"relocations outside", [](ModuleFile& f) { f.Dynamic(DT_RELASZ).d_un.d_val = kHuge * sizeof(ElfW(Rela)); },
       "relocations outside the file"},
      // Without a hash table the symbol section still counts the symbols; without both, nothing.
      {"no hash table", [](ModuleFile& f) { f.Dynamic(DT_GNU_HASH).d_tag = DT_LOOS; }, nullptr, true},
      {"no symbol count",
       [](ModuleFile& f) {
         f.Dynamic(DT_GNU_HASH).d_tag = DT_LOOS;
         f.Header().e_shoff = 0;
       },
       "no symbol count"},
      {"no table symbol", [](ModuleFile& f) { f.bytes[f.Offset(f.Dynamic(DT_STRTAB).d_un.d_ptr) + f.TableSymbol().st_name] = 'X'; },
       nullptr, false},
      {"table of another layout", [](ModuleFile& f) { f.Table().version = 2; }, nullptr, false},
      {"table outside", [](ModuleFile& f) { f.TableSymbol().st_value = kHuge; }, "resource table outside the file"},
      {"too many strings", [](ModuleFile& f) { f.Table().stringCount = kHuge; }, "entries outside the file"},
      {"text too long", [](ModuleFile& f) { f.String(1).length = kHuge; }, "text outside the file"},
      {"text outside", [](ModuleFile& f) { f.TextRelocation(1).r_addend = kHuge; }, "text outside the file"},
      {"text misaligned", [](ModuleFile& f) { f.TextRelocation(1).r_addend += 1; }, "text misaligned"},
      {"ids out of order", [](ModuleFile& f) { std::swap(f.String(0).id, f.String(1).id); },
       "entries not in ascending order"},
      {"pointer not relocated",
       [](ModuleFile& f) {
         ElfW(Rela)& relocation = f.Relocation(f.StringsAddress());
         f.At<ElfW(Addr)>(f.Offset(relocation.r_offset)) = relocation.r_addend;
         relocation.r_info = 0;
       },
       "pointer without a relocation"},
      {"pointer relocated otherwise", [](ModuleFile& f) { f.TextRelocation(0).r_info = ELF64_R_INFO(0, 250); },
       "pointer with a relocation of another kind"},
      {"pointer relocated twice",
       [](ModuleFile& f) {
         ElfW(Rela)& second = f.TextRelocation(1);
         second.r_offset = f.TextRelocation(0).r_offset;
       },
       "pointer relocated twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleFile file(kModule);
    c.damage(file);
    ElfResources resources;
    const char* reason = nullptr;
    DWORD result = file.Read(resources, reason, file.bytes.size());
    if (c.reason == nullptr) {
      EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS)) << reason;
      EXPECT_EQ(resources.Table() != nullptr, c.table);
    } else {
      EXPECT_EQ(result, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
      EXPECT_STREQ(reason, c.reason);
      EXPECT_EQ(resources.Table(), nullptr);
    }
  }
}

// Every cut of a module is refused: no prefix of it is a whole module.
TEST(ElfResourcesTest, RefusesEveryCut) {
  ModuleFile file(kModule);
  std::vector<std::uint64_t> aligned(file.bytes.size() / 8 + 1);
  std::memcpy(aligned.data(), file.bytes.data(), file.bytes.size());
  for (std::size_t size = 0; size < file.bytes.size(); ++size) {
    ElfResources resources;
    const char* reason = nullptr;
    ASSERT_EQ(ReadElfResources(reinterpret_cast<const unsigned char*>(aligned.data()), size, resources, reason),
              static_cast<DWORD>(ERROR_BAD_EXE_FORMAT))
        << size;
  }
}

#if defined(__x86_64__)
// A pointer may also be relocated as a symbol's address plus an addend.
TEST(ElfResourcesTest, FollowsSymbolRelocations) {
  ModuleFile file(kModule);
  const ElfW(Shdr)& symbols = file.Section(SHT_DYNSYM);
  auto index = (reinterpret_cast<unsigned char*>(&file.TableSymbol()) - &file.bytes[symbols.sh_offset]) / sizeof(ElfW(Sym));
  ElfW(Rela)& relocation = file.TextRelocation(2);
  relocation.r_addend -= file.TableSymbol().st_value;
  relocation.r_info = ELF64_R_INFO(index, R_X86_64_64);
  ElfResources resources;
  const char* reason = nullptr;
  ASSERT_EQ(file.Read(resources, reason), static_cast<DWORD>(ERROR_SUCCESS)) << reason;
  const OwResourceString& entry = resources.Table()->strings[2];
  EXPECT_EQ(std::u16string(entry.text, entry.length), u"Highest id");
}
#endif

}  // namespace
