// The module on Windows: a DLL whose property list is a resource of type "PIPL", id 16000, language
// 1033. The file is first mapped as data (nothing of it runs), where FindResourceEx and LoadResource
// find the list and the export directory is read; LoadLibrary then loads it to be run.
#include <algorithm>
#include <cstring>

#include "platform/win32.h"
#include "testhost/module_file.h"
#include "testhost/module_path.h"

namespace testhost {

// Used only in messages. The lookups themselves use kPropertyListId and kPropertyListLanguage
// below.
const char* const kPropertyListLocation = "PIPL resource 16000 (language 1033)";

namespace {

constexpr WORD kPropertyListId = 16000;
constexpr WORD kPropertyListLanguage = 1033;

// Formats the thread's last error as "error N: text", or as "error N" when the system has no
// message for it. Call it straight after the failing call, before another call can replace the
// last error.
std::string LastErrorText() {
    const DWORD error = GetLastError();
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        error, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    // Trailing line breaks and spaces are dropped so the text fits on one line inside the callers'
    // parentheses.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return "error " + std::to_string(error) + (message.empty() ? "" : ": " + message);
}

} // namespace

// Owns the data-file mapping, which the destructor frees. Every pointer into the view, from base
// or AtRva, is valid only while this object lives.
struct ModuleFile::Contents {
    HMODULE mapping = nullptr;
    // A data-file mapping lays the file out flat; its handle is the view's address with a low bit set.
    const uint8_t* base = nullptr;
    uint64_t size = 0;

    ~Contents() {
        if (mapping != nullptr) {
            FreeLibrary(mapping);
        }
    }

    // The file bytes at an image address (RVA) of the headers' sections; null outside them.
    const uint8_t* AtRva(uint32_t rva, uint64_t length) const {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            const uint32_t start = section->VirtualAddress;
            // A section may be longer in memory than on disk. The second test below still limits a
            // match to its raw bytes, which are all the flat view holds.
            const uint32_t extent = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            // Each side stays below 2^35: no sum here can overflow.
            if (rva >= start && rva - start + length <= extent &&
                rva - start + length <= section->SizeOfRawData) {
                // Example: a section at RVA 0x1000 whose raw data starts at file offset 0x400 maps
                // RVA 0x1010 to offset 0x410.
                const uint64_t offset = uint64_t{section->PointerToRawData} + (rva - start);
                // A pointer past the end of the view yields null, as does an address that lies in
                // no section.
                return offset + length <= size ? base + offset : nullptr;
            }
        }
        return nullptr;
    }
};

// Loads the file as data only, then checks the DOS header, the NT headers and the section table in
// turn. The other members read these headers with no checks of their own.
ModuleFile::ModuleFile(const std::string& path) : contents_(std::make_unique<Contents>()) {
    contents_->mapping = LoadLibraryExW(LoaderPath(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (contents_->mapping == nullptr) {
        throw ModuleFileError(path + ": cannot be read as a module (" + LastErrorText() + ")");
    }
    // Clearing the two low bits of the handle gives the view's first byte.
    contents_->base =
        reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(contents_->mapping) & ~uintptr_t{3});
    MEMORY_BASIC_INFORMATION view{};
    // The region's size bounds every later check. If the query fails, view stays zeroed, size is 0
    // and the DOS-header test below throws.
    VirtualQuery(contents_->base, &view, sizeof view);
    contents_->size = view.RegionSize;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(contents_->base);
    // The headers' offset is signed: a negative one must not wrap the bounds check around.
    if (contents_->size < sizeof(IMAGE_DOS_HEADER) || dos->e_magic != IMAGE_DOS_SIGNATURE ||
        dos->e_lfanew < 0 || static_cast<uint64_t>(dos->e_lfanew) > contents_->size ||
        sizeof(IMAGE_NT_HEADERS64) > contents_->size - static_cast<uint64_t>(dos->e_lfanew)) {
        throw ModuleFileError(path + ": not a Windows module");
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(contents_->base + dos->e_lfanew);
    // Only 64-bit images pass, because every later cast reads IMAGE_NT_HEADERS64.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        throw ModuleFileError(path + ": not a 64-bit Windows module");
    }
    // The section table, which every image address is looked up in, must lie within the view.
    const uint64_t sectionsAt =
        static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(IMAGE_FIRST_SECTION(nt)) - contents_->base);
    // At most 65535 headers of 40 bytes each, so the product fits easily in 64 bits.
    const uint64_t sectionsSize = uint64_t{nt->FileHeader.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
    if (sectionsAt > contents_->size || sectionsSize > contents_->size - sectionsAt) {
        throw ModuleFileError(path + ": the section table lies outside the file");
    }
}

ModuleFile::~ModuleFile() = default;

std::optional<std::vector<uint8_t>> ModuleFile::PropertyListBytes() const {
    HRSRC resource =
        FindResourceExA(contents_->mapping, "PIPL", MAKEINTRESOURCEA(kPropertyListId), kPropertyListLanguage);
    // No resource of this type, id and language means the module has no property list, which is
    // not an error.
    if (resource == nullptr) {
        return std::nullopt;
    }
    HGLOBAL loaded = LoadResource(contents_->mapping, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(contents_->mapping, resource);
    if (bytes == nullptr) {
        throw ModuleFileError(std::string(kPropertyListLocation) + " cannot be loaded (" + LastErrorText() +
                              ")");
    }
    const auto* first = static_cast<const uint8_t*>(bytes);
    // The bytes are copied out, so they stay valid after this ModuleFile is destroyed.
    return std::vector<uint8_t>(first, first + size);
}

// Finds the same resource as PropertyListBytes, but reports any failure as absence instead of
// throwing.
std::optional<uint64_t> ModuleFile::PropertyListFileOffset() const {
    HRSRC resource =
        FindResourceExA(contents_->mapping, "PIPL", MAKEINTRESOURCEA(kPropertyListId), kPropertyListLanguage);
    HGLOBAL loaded = resource != nullptr ? LoadResource(contents_->mapping, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        return std::nullopt;
    }
    // Because the view lays the file out flat, the distance from base is the offset in the file.
    return static_cast<uint64_t>(static_cast<const uint8_t*>(bytes) - contents_->base);
}

std::vector<std::string> ModuleFile::ExportedNames() const {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(contents_->base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(contents_->base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    // An address of 0 marks a module that exports nothing.
    if (entry.VirtualAddress == 0) {
        return names;
    }
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        contents_->AtRva(entry.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY)));
    if (directory == nullptr) {
        throw ModuleFileError("the export directory lies outside the file");
    }
    // The name table holds one 4-byte RVA per name. A count too large for its section gives null
    // here.
    const auto* nameRvas = reinterpret_cast<const uint32_t*>(
        contents_->AtRva(directory->AddressOfNames, uint64_t{directory->NumberOfNames} * sizeof(uint32_t)));
    // With no readable name table the loop does not run, and the list comes back empty.
    for (DWORD i = 0; nameRvas != nullptr && i < directory->NumberOfNames; ++i) {
        const auto* name = reinterpret_cast<const char*>(contents_->AtRva(nameRvas[i], 1));
        if (name == nullptr) {
            throw ModuleFileError("an export name lies outside the file");
        }
        // strnlen stops at the view's end, so a name without its terminating zero cannot read past
        // the mapping.
        names.emplace_back(name, strnlen(name, static_cast<size_t>(contents_->base + contents_->size -
                                                                   reinterpret_cast<const uint8_t*>(name))));
    }
    // Sorted bytewise to keep the header's promise, whatever order the table has.
    std::sort(names.begin(), names.end());
    return names;
}

// Flags 0 load the library to be run, entry point included, unlike the data-file mapping in
// ModuleFile.
ModuleLibrary::ModuleLibrary(const std::string& path)
    : handle_(LoadLibraryExW(LoaderPath(path).c_str(), nullptr, 0)) {
    if (handle_ == nullptr) {
        throw std::runtime_error("testhost: cannot load " + path + ": " + LastErrorText());
    }
}

ModuleLibrary::~ModuleLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
}

// GetProcAddress gives null for an unknown name. The cast only changes the pointer's type to fit
// the shared interface.
void* ModuleLibrary::Find(const std::string& name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name.c_str()));
}

} // namespace testhost
