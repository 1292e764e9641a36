// What every built Windows DLL exports and imports, read from the PE file itself: a product
// exports exactly the two entry points under their plain names and needs nothing but system DLLs,
// so that a musician copies one file and nothing else.
//
// WV_DELIVERABLE_DIR, when set, names another folder of product DLLs to check (the packaging
// script checks its stripped copies).
#include "wv_deliverable_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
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

// The export and import tables of a PE image, read from its file.
class PeFile {
public:
  explicit PeFile(const fs::path& path) : m_path(path.string()) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      throw std::runtime_error("cannot read " + m_path);
    }
    m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (U16(0) != 0x5A4D) { // "MZ"
      Fail("no MZ header");
    }
    const std::uint32_t pe = U32(0x3C);
    if (U32(pe) != 0x00004550) { // "PE\0\0"
      Fail("no PE signature");
    }
    m_machine = U16(pe + 4);
    const std::uint16_t sections = U16(pe + 6);
    const std::uint16_t optional_size = U16(pe + 20);
    const std::size_t optional = pe + 24;
    if (U16(optional) != 0x10B) {
      Fail("not a 32-bit (PE32) image");
    }
    const std::uint32_t directories = U32(optional + 92);
    auto directory = [&](std::uint32_t index) {
      return index < directories ? U32(optional + 96 + 8 * index) : 0;
    };
    m_export_rva = directory(0);
    m_import_rva = directory(1);
    m_delay_import_rva = directory(13);
    for (std::size_t i = 0; i < sections; ++i) {
      const std::size_t header = optional + optional_size + 40 * i;
      m_sections.push_back(
          Section{U32(header + 12), std::max(U32(header + 8), U32(header + 16)), U32(header + 20)});
    }
  }

  // IMAGE_FILE_MACHINE_I386 for 32-bit x86.
  std::uint16_t machine() const { return m_machine; }

  // Exported names; an export without a name is listed as "#<ordinal>".
  std::set<std::string> Exports() const {
    std::set<std::string> names;
    if (m_export_rva == 0) {
      return names;
    }
    const std::size_t table = Offset(m_export_rva);
    const std::uint32_t base = U32(table + 16);
    const std::uint32_t functions = U32(table + 20);
    const std::uint32_t named = U32(table + 24);
    const std::size_t name_rvas = Offset(U32(table + 32));
    const std::size_t ordinals = Offset(U32(table + 36));
    std::vector<bool> has_name(functions, false);
    for (std::uint32_t i = 0; i < named; ++i) {
      names.insert(Text(U32(name_rvas + 4 * i)));
      const std::uint16_t index = U16(ordinals + 2 * i);
      if (index < functions) {
        has_name[index] = true;
      }
    }
    const std::size_t addresses = Offset(U32(table + 28));
    for (std::uint32_t i = 0; i < functions; ++i) {
      if (!has_name[i] && U32(addresses + 4 * i) != 0) {
        names.insert("#" + std::to_string(base + i));
      }
    }
    return names;
  }

  // Names of the DLLs the image imports from, at load time or delayed.
  std::set<std::string> Imports() const {
    std::set<std::string> names;
    for (std::size_t entry = m_import_rva != 0 ? Offset(m_import_rva) : 0; m_import_rva != 0;
         entry += 20) {
      const std::uint32_t name = U32(entry + 12);
      if (name == 0 && U32(entry) == 0 && U32(entry + 16) == 0) {
        break;
      }
      names.insert(Text(name));
    }
    for (std::size_t entry = m_delay_import_rva != 0 ? Offset(m_delay_import_rva) : 0;
         m_delay_import_rva != 0; entry += 32) {
      const std::uint32_t name = U32(entry + 4);
      if (name == 0) {
        break;
      }
      names.insert(Text(name));
    }
    return names;
  }

private:
  struct Section {
    std::uint32_t address;
    std::uint32_t size;
    std::uint32_t file_offset;
  };

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(m_path + ": " + what);
  }

  void Need(std::size_t offset, std::size_t size) const {
    if (offset > m_bytes.size() || m_bytes.size() - offset < size) {
      Fail("truncated at offset " + std::to_string(offset));
    }
  }
  std::uint16_t U16(std::size_t offset) const {
    Need(offset, 2);
    return static_cast<std::uint16_t>(static_cast<unsigned char>(m_bytes[offset]) |
                                      static_cast<unsigned char>(m_bytes[offset + 1]) << 8);
  }
  std::uint32_t U32(std::size_t offset) const {
    return static_cast<std::uint32_t>(U16(offset)) | static_cast<std::uint32_t>(U16(offset + 2))
                                                         << 16;
  }
  // File offset of a relative virtual address.
  std::size_t Offset(std::uint32_t rva) const {
    for (const Section& section : m_sections) {
      if (rva >= section.address && rva - section.address < section.size) {
        return section.file_offset + (rva - section.address);
      }
    }
    Fail("address " + std::to_string(rva) + " lies in no section");
  }
  std::string Text(std::uint32_t rva) const {
    const std::size_t start = Offset(rva);
    Need(start, 1);
    const char* begin = m_bytes.data() + start;
    return std::string(begin, strnlen(begin, m_bytes.size() - start));
  }

  std::string m_path;
  std::vector<char> m_bytes;
  std::uint16_t m_machine = 0;
  std::uint32_t m_export_rva = 0;
  std::uint32_t m_import_rva = 0;
  std::uint32_t m_delay_import_rva = 0;
  std::vector<Section> m_sections;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// DLLs every Windows installation has: the kernel, window and drawing libraries, and the C
// runtime (msvcrt, or the universal C runtime's api-ms-win-crt-* sets).
bool IsSystemDll(const std::string& name) {
  static const std::set<std::string> system{"kernel32.dll", "user32.dll", "gdi32.dll",
                                            "msvcrt.dll"};
  const std::string lower = Lower(name);
  return system.count(lower) == 1 || lower.rfind("api-ms-win-crt-", 0) == 0;
}

const std::set<std::string> ENTRY_POINTS{"getModuleProperties", "makeModule"};

fs::path ProductFolder() {
  const char* folder = std::getenv("WV_DELIVERABLE_DIR");
  return folder != nullptr && *folder != '\0' ? fs::path(folder) : fs::path(WV_PLUGIN_DIR);
}

std::vector<fs::path> DllsIn(const fs::path& folder) {
  std::vector<fs::path> dlls;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (Lower(entry.path().extension().string()) == ".dll") {
      dlls.push_back(entry.path());
    }
  }
  std::sort(dlls.begin(), dlls.end());
  return dlls;
}

// The product folder holds the product DLLs and nothing else: test-only DLLs live apart.
TEST(PeExports, TheProductFolderHoldsExactlyTheProductDlls) {
  std::set<std::string> found;
  for (const fs::path& dll : DllsIn(ProductFolder())) {
    found.insert(dll.stem().string());
  }
  EXPECT_EQ(found, std::set<std::string>(std::begin(wvpack::DELIVERABLE_NAMES),
                                         std::end(wvpack::DELIVERABLE_NAMES)))
      << "in " << ProductFolder().string();
}

TEST(PeExports, ProductsExportTheTwoPlainNamesAndImportOnlySystemDlls) {
  const std::vector<fs::path> dlls = DllsIn(ProductFolder());
  ASSERT_FALSE(dlls.empty()) << "no DLL in " << ProductFolder().string();
  for (const fs::path& dll : dlls) {
    SCOPED_TRACE(dll.string());
    const PeFile file(dll);
    EXPECT_EQ(file.machine(), 0x014C) << "not a 32-bit x86 image";
    EXPECT_EQ(file.Exports(), ENTRY_POINTS);
    const std::set<std::string> imports = file.Imports();
    EXPECT_FALSE(imports.empty());
    for (const std::string& import : imports) {
      EXPECT_TRUE(IsSystemDll(import)) << "imports " << import;
    }
  }
}

// The test-only DLLs keep their extra exports, and the fixture without entry points really lacks
// one, so that the loaders' refusal is tested against what it claims.
TEST(PeExports, TestOnlyDllsExportWhatTheirTestsNeed) {
  const fs::path folder(WV_TEST_PLUGIN_DIR);
  EXPECT_EQ(
      PeFile(folder / "vh_testpins.dll").Exports(),
      (std::set<std::string>{"getModuleProperties", "makeModule", "testLog", "testSetPinList"}));
  EXPECT_EQ(PeFile(folder / "vh_broken_no_entry.dll").Exports(),
            std::set<std::string>{"getModuleProperties"});
}

TEST(PeExports, ATruncatedFileIsReportedNotMisread) {
  const fs::path copy = fs::temp_directory_path() / "wv_pe_truncated.dll";
  {
    const fs::path source = DllsIn(WV_PLUGIN_DIR).front();
    std::ifstream in(source, std::ios::binary);
    std::vector<char> bytes(512);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(copy, std::ios::binary).write(bytes.data(), in.gcount());
  }
  EXPECT_THROW(PeFile(copy).Exports(), std::runtime_error);
  fs::remove(copy);
}

} // namespace
