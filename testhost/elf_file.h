// Reads what the host needs from a 64-bit little-endian ELF module file: a section's bytes by name,
// and the names of the symbols the module exports.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testhost {

class ElfError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ElfFile {
  public:
    // Reads the whole file; throws ElfError when it is not a regular file, cannot be read, is not a
    // 64-bit ELF file or is far larger than any module.
    explicit ElfFile(const std::string& path);

    std::vector<std::string> SectionNames() const;
    // The bytes of the named section (none: nullopt). Throws ElfError for a section that lies outside
    // the file or takes no room in it.
    std::optional<std::vector<uint8_t>> SectionBytes(const std::string& name) const;
    // The file offset of the named section's bytes (none: nullopt).
    std::optional<uint64_t> SectionFileOffset(const std::string& name) const;
    // Names of the defined, globally visible symbols of the dynamic symbol table (what the module
    // exports), sorted.
    std::vector<std::string> ExportedSymbols() const;

  private:
    struct Section {
        std::string name;
        uint32_t type;
        uint64_t offset;
        uint64_t size;
        uint32_t link;
        uint64_t entrySize;
    };
    const Section* FindSection(const std::string& name) const;

    std::string path_;
    std::vector<uint8_t> bytes_;
    std::vector<Section> sections_;
};

// The section that holds the property list: type "PIPL", id 16000, language 1033.
constexpr const char* kPropertyListSection = ".rsrc.PIPL.16000.1033";

} // namespace testhost
