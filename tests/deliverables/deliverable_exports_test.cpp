// What every built plug-in exports: its defined dynamic symbols, read from the ELF file itself.
#include "wv_deliverable_list.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Loads the whole file into memory, so the parsing code can check each offset against one size.
// Throws if the file cannot be opened.
std::vector<char> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  std::vector<char> bytes(static_cast<std::size_t>(fs::file_size(path)));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

template <class T> T At(const std::vector<char>& file, std::size_t offset) {
  // The offset is compared first because the unsigned subtraction would wrap if it lay past the
  // end. With 100 bytes and offset 90, 10 remain, so a 64-byte header throws.
  if (offset > file.size() || file.size() - offset < sizeof(T)) {
    throw std::runtime_error("truncated ELF file");
  }
  T value;
  // Copied rather than cast, since an offset taken from the file need not be aligned for T.
  std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

// Global and weak symbols of .dynsym that are defined in the file (what `nm -D --defined-only`
// lists), for either ELF class.
template <class Ehdr, class Shdr, class Sym, unsigned char (*Bind)(unsigned char)>
std::set<std::string> DefinedDynamicSymbols(const std::vector<char>& file) {
  const auto header = At<Ehdr>(file, 0);
  std::set<std::string> names;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    // The stride between section headers comes from the file's own e_shentsize, not from
    // sizeof(Shdr).
    const auto section = At<Shdr>(file, header.e_shoff + i * header.e_shentsize);
    if (section.sh_type != SHT_DYNSYM) {
      continue;
    }
    // For a SHT_DYNSYM section, sh_link is the index of the section header of its string table.
    const auto strings = At<Shdr>(file, header.e_shoff + section.sh_link * header.e_shentsize);
    // Elf64_Sym takes 24 bytes, so a 240-byte section yields 10 symbols.
    for (std::size_t s = 0; s < section.sh_size / sizeof(Sym); ++s) {
      const auto symbol = At<Sym>(file, section.sh_offset + s * sizeof(Sym));
      const unsigned char bind = Bind(symbol.st_info);
      // An undefined section index marks a symbol the plug-in imports; local symbols are not
      // visible to other modules.
      if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) {
        continue;
      }
      const std::size_t name = strings.sh_offset + symbol.st_name;
      if (name >= file.size()) {
        throw std::runtime_error("symbol name outside the file");
      }
      // The length is capped at the rest of the file, so a name without a terminator cannot run
      // past the buffer.
      names.insert(
          std::string(file.data() + name, strnlen(file.data() + name, file.size() - name)));
    }
  }
  return names;
}

// A macro cannot be a template argument, hence these wrappers. The binding is the high four bits:
// 0x12 gives 1, STB_GLOBAL.
unsigned char Bind32(unsigned char info) {
  return ELF32_ST_BIND(info);
}
unsigned char Bind64(unsigned char info) {
  return ELF64_ST_BIND(info);
}

std::set<std::string> DefinedDynamicSymbols(const fs::path& path) {
  const std::vector<char> file = ReadFile(path);
  // The size test must come first: it keeps both the magic comparison and the read of
  // file[EI_CLASS] in bounds.
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    throw std::runtime_error(path.string() + " is no ELF file");
  }
  if (file[EI_CLASS] == ELFCLASS32) {
    return DefinedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Bind32>(file);
  }
  return DefinedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Bind64>(file);
}

const std::set<std::string> ENTRY_POINTS{"getModuleProperties", "makeModule"};

const std::set<std::string> PRODUCTS(std::begin(wvpack::DELIVERABLE_NAMES),
                                     std::end(wvpack::DELIVERABLE_NAMES));

// The product folder holds the product plug-ins and, beside them, only the drawing layer (a
// "lib" library); test-only plug-ins live apart. Each product exports just the two entry points.
TEST(DeliverableExports, ProductDeliverablesExportExactlyTheTwoEntryPoints) {
  std::set<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(WV_PLUGIN_DIR)) {
    const fs::path& path = entry.path();
    const std::string name = path.stem().string();
    if (path.extension() != ".so" || name.rfind("lib", 0) == 0) {
      continue;
    }
    SCOPED_TRACE(path.string());
    EXPECT_EQ(DefinedDynamicSymbols(path), ENTRY_POINTS);
    found.insert(name);
  }
  EXPECT_EQ(found, PRODUCTS) << "in " << WV_PLUGIN_DIR;
  EXPECT_FALSE(PRODUCTS.empty());
}

TEST(DeliverableExports, TestDeliverableAddsOnlyItsTwoHooks) {
  EXPECT_EQ(PRODUCTS.count("vh_testpins"), 0u) << "not counted among the product deliverables";
  std::set<std::string> expected = ENTRY_POINTS;
  expected.insert({"testSetPinList", "testLog"});
  EXPECT_EQ(DefinedDynamicSymbols(fs::path(WV_TEST_PLUGIN_DIR) / "vh_testpins.so"), expected);
}

} // namespace
