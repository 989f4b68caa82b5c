/*
 * Loads a whole ELF module into memory after checking, on the opened descriptor itself, that it is
 * a regular file, starts with the ELF magic, stays under a size cap and is 64-bit little-endian.
 * It then decodes the section header table into Section entries whose names come from the
 * section-name string table. All later lookups work only on that in-memory copy: FindSection scans
 * by name, SectionBytes copies one section's range, and ExportedSymbols walks .dynsym against its
 * linked string table. Every offset taken from the file is bounds-checked with LiesWithin before
 * use, and each failure throws ElfError naming the path.
 */
#include "testhost/elf_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testhost {

namespace {

// Far more than any module holds; a larger file is refused before it is read.
constexpr uint64_t kMaxModuleBytes = uint64_t{1} << 30;

// Whether `size` bytes from `offset` lie within a file of `fileSize` bytes, without the sum overflowing.
bool LiesWithin(uint64_t offset, uint64_t size, uint64_t fileSize) {
    // Checking the offset first makes fileSize - offset unable to wrap. With offset 100, fileSize
    // 200 and size 2^64 - 50, offset + size would wrap to 50 and pass, while size <= 100 correctly
    // fails.
    return offset <= fileSize && size <= fileSize - offset;
}

// memcpy is used instead of a pointer cast because `at` need not be aligned for Record.
template <typename Record>
Record ReadRecord(const std::vector<uint8_t>& bytes, uint64_t at, const std::string& path) {
    if (!LiesWithin(at, sizeof(Record), bytes.size())) {
        throw ElfError(path + ": ELF structure at offset " + std::to_string(at) +
                       " runs past the end of the file");
    }
    Record record;
    std::memcpy(&record, bytes.data() + at, sizeof(Record));
    return record;
}

// The name runs to the first NUL or to the table's end, whichever comes first. With tableSize 10
// and index 7, at most 3 bytes are read, so a table with no terminator yields a shortened name
// rather than a read past the table.
std::string ReadName(const std::vector<uint8_t>& bytes, uint64_t tableOffset, uint64_t tableSize,
                     uint64_t index, const std::string& path) {
    if (index >= tableSize || !LiesWithin(tableOffset, tableSize, bytes.size())) {
        throw ElfError(path + ": a name lies outside its string table");
    }
    const char* begin = reinterpret_cast<const char*>(bytes.data() + tableOffset + index);
    const size_t limit = tableSize - index;
    return std::string(begin, strnlen(begin, limit));
}

// A descriptor closed when it goes.
struct OpenFile {
    // A negative descriptor marks a failed open, and the destructor then skips close.
    explicit OpenFile(int fd) : descriptor(fd) {}
    ~OpenFile() {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    const int descriptor;
};

// Reads exactly `size` bytes from `offset`; false when the file ends before them or a read fails.
bool ReadAt(int descriptor, uint64_t offset, void* into, size_t size) {
    auto* at = static_cast<uint8_t*>(into);
    while (size > 0) {
        const ssize_t got = pread(descriptor, at, size, static_cast<off_t>(offset));
        // A read interrupted by a signal is retried at the same offset.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A return of zero means the file ended before all `size` bytes arrived.
        if (got <= 0) {
            return false;
        }
        at += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

ElfFile::ElfFile(const std::string& path) : path_(path) {
    // What is checked is the file that was opened, and only it is read. A FIFO is opened without waiting
    // for a writer; it, a directory and a device (an endless /dev/zero) are refused before any read.
    const OpenFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.descriptor < 0) {
        throw ElfError(path + ": cannot be opened");
    }
    struct stat facts {};
    if (fstat(file.descriptor, &facts) != 0) {
        throw ElfError(path + ": cannot be read");
    }
    if (!S_ISREG(facts.st_mode)) {
        throw ElfError(path + ": not a regular file");
    }
    Elf64_Ehdr start{};
    // Only the header is read at this point, so a non-ELF file is refused whatever its size.
    if (!ReadAt(file.descriptor, 0, &start, sizeof(start)) ||
        std::memcmp(start.e_ident, ELFMAG, SELFMAG) != 0) {
        throw ElfError(path + ": not an ELF file");
    }
    // The cap is 1 << 30 bytes, which the message shows as 1024 MiB.
    if (facts.st_size < 0 || static_cast<uint64_t>(facts.st_size) > kMaxModuleBytes) {
        throw ElfError(path + ": more than the " + std::to_string(kMaxModuleBytes >> 20) +
                       " MiB a module may hold");
    }
    bytes_.resize(static_cast<size_t>(facts.st_size));
    // The whole file is read again from offset 0; if it is now shorter than fstat reported, ReadAt
    // fails and the constructor throws.
    if (!ReadAt(file.descriptor, 0, bytes_.data(), bytes_.size())) {
        throw ElfError(path + ": cannot be read");
    }
    // The Elf64 records below are copied raw, so they only decode correctly for a 64-bit file in
    // little-endian byte order.
    if (bytes_[EI_CLASS] != ELFCLASS64 || bytes_[EI_DATA] != ELFDATA2LSB) {
        throw ElfError(path + ": not a 64-bit little-endian ELF file");
    }
    const auto header = ReadRecord<Elf64_Ehdr>(bytes_, 0, path);
    // Headers are read at a stride of sizeof(Elf64_Shdr), so any other entry size is refused. The
    // shstrndx test also refuses a file with zero sections, because 0 >= 0.
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
        throw ElfError(path + ": malformed section header table");
    }
    // e_shnum is widened first, so even 65535 headers times the entry size cannot overflow the
    // product.
    if (!LiesWithin(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), bytes_.size())) {
        throw ElfError(path + ": the section header table lies outside the file");
    }
    std::vector<Elf64_Shdr> raw;
    for (uint16_t i = 0; i < header.e_shnum; ++i) {
        raw.push_back(
            ReadRecord<Elf64_Shdr>(bytes_, header.e_shoff + uint64_t{i} * sizeof(Elf64_Shdr), path));
    }
    // A section name that lies outside this table makes ReadName throw for the whole file.
    const Elf64_Shdr& names = raw[header.e_shstrndx];
    for (const Elf64_Shdr& section : raw) {
        // Sections keep their file order, so sections_[i] is header i; ExportedSymbols relies on
        // this when it follows sh_link.
        sections_.push_back(Section{ReadName(bytes_, names.sh_offset, names.sh_size, section.sh_name, path),
                                    section.sh_type, section.sh_offset, section.sh_size, section.sh_link,
                                    section.sh_entsize});
    }
}

// With duplicate names, the first section in header order wins.
const ElfFile::Section* ElfFile::FindSection(const std::string& name) const {
    for (const Section& section : sections_) {
        if (section.name == name) {
            return &section;
        }
    }
    return nullptr;
}

std::vector<std::string> ElfFile::SectionNames() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) {
        names.push_back(section.name);
    }
    return names;
}

std::optional<std::vector<uint8_t>> ElfFile::SectionBytes(const std::string& name) const {
    const Section* section = FindSection(name);
    if (section == nullptr) {
        return std::nullopt;
    }
    // A section that takes no room in the file (zeros when loaded) holds none of the bytes asked for.
    if (section->type == SHT_NOBITS) {
        throw ElfError(path_ + ": section " + name + " holds no bytes in the file");
    }
    // Checked here so that the iterator arithmetic below stays inside bytes_.
    if (!LiesWithin(section->offset, section->size, bytes_.size())) {
        throw ElfError(path_ + ": section " + name + " lies outside the file");
    }
    return std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(section->offset),
                                bytes_.begin() +
                                    static_cast<std::ptrdiff_t>(section->offset + section->size));
}

// Neither the section type nor its bounds are checked here; sh_offset is returned as stored.
std::optional<uint64_t> ElfFile::SectionFileOffset(const std::string& name) const {
    const Section* section = FindSection(name);
    if (section == nullptr) {
        return std::nullopt;
    }
    return section->offset;
}

std::vector<std::string> ElfFile::ExportedSymbols() const {
    std::vector<std::string> exported;
    const Section* symbols = FindSection(".dynsym");
    if (symbols == nullptr) {
        return exported;
    }
    // sh_link must name an existing section, and the entry size must equal the stride the loop
    // below uses.
    if (symbols->link >= sections_.size() || symbols->entrySize != sizeof(Elf64_Sym)) {
        throw ElfError(path_ + ": malformed dynamic symbol table");
    }
    if (!LiesWithin(symbols->offset, symbols->size, bytes_.size())) {
        throw ElfError(path_ + ": the dynamic symbol table lies outside the file");
    }
    const Section& strings = sections_[symbols->link];
    // A trailing partial entry is skipped: for example, a 100-byte table of 24-byte symbols yields
    // 4 entries and ignores the last 4 bytes.
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols->size; at += sizeof(Elf64_Sym)) {
        const auto symbol = ReadRecord<Elf64_Sym>(bytes_, symbols->offset + at, path_);
        const unsigned binding = ELF64_ST_BIND(symbol.st_info);
        const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
        // Undefined symbols are references the module needs, not exports. Local bindings and
        // hidden or internal visibility are not reachable from outside the module.
        if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
            (visibility != STV_DEFAULT && visibility != STV_PROTECTED)) {
            continue;
        }
        exported.push_back(ReadName(bytes_, strings.offset, strings.size, symbol.st_name, path_));
    }
    // Duplicates are kept; only the order is fixed.
    std::sort(exported.begin(), exported.end());
    return exported;
}

} // namespace testhost
