// The Windows module reader against damaged files: small 64-bit DLL files built here, each with one fault
// in where its export names lie, read without being run.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "testhost/module_file.h"

namespace {

// The file: headers in its first 0x200 bytes, then two sections. ".edata" holds the export directory;
// it has 0x200 bytes in the file but 0x1000 in memory, so the addresses 0x1200 to 0x1FFF have no bytes in
// the file (zeros once loaded). ".data" fills the file to its end, which is the end of a page.
constexpr uint32_t kFileSize = 0x1000;
constexpr uint32_t kExportsRva = 0x1000, kExportsAt = 0x200, kExportsRawSize = 0x200,
                   kExportsVirtualSize = 0x1000;
constexpr uint32_t kDataRva = 0x2000, kDataAt = 0x400, kDataSize = 0xC00;
constexpr uint32_t kNamesRva = kExportsRva + 0x40;
constexpr uint32_t kNameRva = kExportsRva + 0x80;
// Where an address of ".edata" beyond its file bytes would land if it were read at the section's file
// offset: in ".data", which holds a decoy name there.
constexpr uint32_t kMemoryOnlyNameRva = kExportsRva + 0x300;
constexpr uint32_t kDecoyAt = kExportsAt + 0x300;
// A name of six characters whose last one is the file's last byte: no terminating zero in the file.
constexpr uint32_t kUnendedNameRva = kDataRva + kDataSize - 6;

struct PeDamage {
    const char* what;
    uint32_t exportDirectoryRva;
    uint32_t nameRva;
    std::vector<std::string> names; // expected, when no error is
    const char* error;              // expected ModuleFileError message, or null
};

const PeDamage kPeDamages[] = {
    {"sound", kExportsRva, kNameRva, {"EffectMain"}, nullptr},
    {"name in bytes its section has only in memory",
     kExportsRva,
     kMemoryOnlyNameRva,
     {},
     "an export name lies outside the file"},
    {"export directory in bytes its section has only in memory",
     kExportsRva + 0x800,
     kNameRva,
     {},
     "the export directory lies outside the file"},
    {"name beyond every section", kExportsRva, 0x8000, {}, "an export name lies outside the file"},
    // The file's end is a page's end: reading on for a zero would leave the file's mapping.
    {"name that runs to the end of the file", kExportsRva, kUnendedNameRva, {"Unende"}, nullptr},
};

template <typename Record> void Put(std::vector<uint8_t>& file, uint32_t at, const Record& record) {
    std::memcpy(file.data() + at, &record, sizeof record);
}

std::vector<uint8_t> BuildModule(const PeDamage& damage) {
    std::vector<uint8_t> file(kFileSize, 0);
    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = sizeof dos;
    Put(file, 0, dos);

    IMAGE_NT_HEADERS64 nt{};
    nt.Signature = IMAGE_NT_SIGNATURE;
    nt.FileHeader.Machine = IMAGE_FILE_MACHINE_AMD64;
    nt.FileHeader.NumberOfSections = 2;
    nt.FileHeader.SizeOfOptionalHeader = sizeof nt.OptionalHeader;
    nt.FileHeader.Characteristics =
        IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE | IMAGE_FILE_DLL;
    IMAGE_OPTIONAL_HEADER64& optional = nt.OptionalHeader;
    optional.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    optional.ImageBase = 0x180000000;
    optional.SectionAlignment = 0x1000;
    optional.FileAlignment = 0x200;
    optional.MajorOperatingSystemVersion = optional.MajorSubsystemVersion = 6;
    optional.SizeOfImage = kDataRva + 0x1000;
    optional.SizeOfHeaders = kExportsAt;
    optional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT] = {damage.exportDirectoryRva,
                                                            sizeof(IMAGE_EXPORT_DIRECTORY)};
    Put(file, dos.e_lfanew, nt);

    IMAGE_SECTION_HEADER sections[2] = {};
    std::memcpy(sections[0].Name, ".edata", 6);
    sections[0].Misc.VirtualSize = kExportsVirtualSize;
    sections[0].VirtualAddress = kExportsRva;
    sections[0].SizeOfRawData = kExportsRawSize;
    sections[0].PointerToRawData = kExportsAt;
    sections[0].Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
    std::memcpy(sections[1].Name, ".data", 5);
    sections[1].Misc.VirtualSize = kDataSize;
    sections[1].VirtualAddress = kDataRva;
    sections[1].SizeOfRawData = kDataSize;
    sections[1].PointerToRawData = kDataAt;
    sections[1].Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
    Put(file, dos.e_lfanew + sizeof nt, sections);

    IMAGE_EXPORT_DIRECTORY exports{};
    exports.NumberOfNames = 1;
    exports.AddressOfNames = kNamesRva;
    Put(file, kExportsAt, exports);
    Put(file, kExportsAt + (kNamesRva - kExportsRva), damage.nameRva);
    std::memcpy(file.data() + kExportsAt + (kNameRva - kExportsRva), "EffectMain", 11);
    std::memcpy(file.data() + kDecoyAt, "Decoy", 6);
    std::memcpy(file.data() + kFileSize - 6, "Unende", 6);
    return file;
}

std::string RowName(const char* what) {
    std::string name = what;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class PeDamageTest : public ::testing::TestWithParam<PeDamage> {};

TEST_P(PeDamageTest, ExportNamesAreReadOnlyFromTheFilesOwnBytes) {
    const PeDamage& damage = GetParam();
    const tarnvell_test::TempFolder folder("tarnvell-pe-test-");
    const std::string path =
        (std::filesystem::path(folder.Path()) / (RowName(damage.what) + ".dll")).make_preferred().string();
    {
        const std::vector<uint8_t> bytes = BuildModule(damage);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    try {
        const std::vector<std::string> names = testhost::ModuleFile(path).ExportedNames();
        EXPECT_EQ(damage.error, nullptr) << "read as: " << ::testing::PrintToString(names);
        EXPECT_EQ(names, damage.names);
    } catch (const testhost::ModuleFileError& error) {
        ASSERT_NE(damage.error, nullptr) << error.what();
        EXPECT_EQ(std::string(error.what()), damage.error);
    }
}

INSTANTIATE_TEST_SUITE_P(EachFault, PeDamageTest, ::testing::ValuesIn(kPeDamages),
                         [](const ::testing::TestParamInfo<PeDamage>& param) {
                             return RowName(param.param.what);
                         });

} // namespace
