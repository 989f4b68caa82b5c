// The property list as the host reads it from the module file: byte for byte the list the host expects,
// and every kind of damage refused with a message that names the fault.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <elf.h>
#endif

#include "testhost/host.h"
#include "testhost/module_file.h"
#include "testhost/property_list.h"

namespace {

// Appends a four-character code as the file stores it: reversed.
void Code(std::vector<uint8_t>& out, const char (&code)[5]) {
    // Index 3 down to 0 pushes "kind" as d, n, i, k; the terminating zero at index 4 is never
    // written.
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(code[i]));
    }
}

// Each value is cut to its low byte, so callers pass only values from 0 to 255.
void Bytes(std::vector<uint8_t>& out, std::initializer_list<int> bytes) {
    for (int byte : bytes) {
        out.push_back(static_cast<uint8_t>(byte));
    }
}

// Writes the characters without the terminating zero; callers add their own fill.
void Text(std::vector<uint8_t>& out, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        out.push_back(static_cast<uint8_t>(*c));
    }
}

// Vendor 8BIM, the key, 32-bit 0 and the 32-bit length.
void PropertyHeader(std::vector<uint8_t>& out, const char (&key)[5], int length) {
    Bytes(out, {0x4D, 0x49, 0x42, 0x38});
    Code(out, key);
    // The length goes in as its low byte followed by three zeros (little-endian), so only lengths
    // below 256 can be written this way.
    Bytes(out, {0, 0, 0, 0, length, 0, 0, 0});
}

// The list written out by hand from the property table, independent of the generator.
std::vector<uint8_t> ExpectedList() {
    // Each property is 16 header bytes plus its data padded to four: kind 20, name 28, catg 24,
    // 8664 28, the six numeric ones 20 each, eINF 20, eMNA 28, aeFL 20, so 10 + 268 = 278 bytes.
    std::vector<uint8_t> out;
    Bytes(out, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00});
    PropertyHeader(out, "kind", 4);
    Bytes(out, {0x54, 0x4B, 0x46, 0x65});
    PropertyHeader(out, "name", 12);
    // Count byte 10, ten characters and one zero fill make the 12 data bytes.
    Bytes(out, {10});
    Text(out, "Tarnvell 2");
    Bytes(out, {0});
    PropertyHeader(out, "catg", 8);
    Bytes(out, {7});
    // 1 + 7 characters fill the 8 bytes exactly, so there is no fill byte.
    Text(out, "Korvath");
    PropertyHeader(out, "8664", 12);
    // Ten characters and two zeros make 12 bytes, which keeps the next property on a four-byte
    // boundary.
    Text(out, "EffectMain");
    Bytes(out, {0, 0});
    PropertyHeader(out, "ePVR", 4);
    Bytes(out, {0x02, 0x00, 0x00, 0x00});
    PropertyHeader(out, "eSVR", 4);
    Bytes(out, {0x0D, 0x00, 0x02, 0x00});
    PropertyHeader(out, "eVER", 4);
    Bytes(out, {0x01, 0x80, 0x10, 0x00});
    PropertyHeader(out, "eINF", 2);
    // Length 2 but four bytes written: the two data bytes plus two fill bytes up to the boundary.
    Bytes(out, {0x00, 0x00, 0x00, 0x00});
    PropertyHeader(out, "eGLO", 4);
    Bytes(out, {0x00, 0x00, 0x00, 0x06});
    PropertyHeader(out, "eGL2", 4);
    Bytes(out, {0x00, 0x14, 0x00, 0x00});
    PropertyHeader(out, "eMNA", 12);
    // 1 + 8 + 3 zero fill bytes = 12.
    Bytes(out, {8});
    Text(out, "KORTANGL");
    Bytes(out, {0, 0, 0});
    PropertyHeader(out, "aeFL", 4);
    Bytes(out, {0x08, 0x00, 0x00, 0x00});
    return out;
}

std::vector<uint8_t> ModuleSection() {
    const testhost::ModuleFile module(TARNVELL_PLUGIN_PATH);
    std::optional<std::vector<uint8_t>> bytes = module.PropertyListBytes();
    // A missing section records a non-fatal failure and returns an empty vector, so the calling
    // test goes on and fails its own comparisons too.
    if (!bytes) {
        ADD_FAILURE() << "the module has no " << testhost::kPropertyListLocation;
        return {};
    }
    return *bytes;
}

TEST(PropertyListTest, TheModuleHoldsExactlyTheListByteForByte) {
    const std::vector<uint8_t> expected = ExpectedList();
    ASSERT_EQ(expected.size(), 278u);
    EXPECT_EQ(ModuleSection(), expected);
}

TEST(PropertyListTest, ParsedListHasTheTwelvePropertiesInOrderOnFourByteBoundaries) {
    const testhost::PropertyList list = testhost::ParsePropertyList(ModuleSection());
    const std::vector<std::string> keys{"kind", "name", "catg", "8664", "ePVR", "eSVR",
                                        "eVER", "eINF", "eGLO", "eGL2", "eMNA", "aeFL"};
    ASSERT_EQ(list.properties.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(list.properties[i].key, keys[i]);
        EXPECT_EQ(list.properties[i].vendor, "8BIM");
        // Offsets are counted from the section's start, so they are measured from the first
        // property at 10, past the 10-byte header.
        EXPECT_EQ((list.properties[i].offset - 10) % 4, 0u) << keys[i];
    }
    EXPECT_EQ(list.endOffset, 278u);
    EXPECT_EQ(list.CountedString("name"), "Tarnvell 2");
    EXPECT_EQ(list.CountedString("catg"), "Korvath");
    EXPECT_EQ(list.CountedString("eMNA"), "KORTANGL");
    EXPECT_EQ(list.EntryPointString("8664"), "EffectMain");
    EXPECT_EQ(list.Uint32("eVER"), 0x00108001u);
    EXPECT_EQ(list.Uint32("eGLO"), 0x06000000u);
    EXPECT_EQ(list.Uint32("eGL2"), 0x00001400u);
    EXPECT_EQ(list.Uint32("aeFL"), 8u);
    // The short property: length 2, and the next vendor code 4 bytes after its data begins.
    const testhost::Property* info = list.Find("eINF");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->length, 2u);
    // eINF at 170: 16 header bytes plus 2 data bytes padded to 4 puts eGLO at 190.
    EXPECT_EQ(list.Find("eGLO")->offset, info->offset + 16 + 4);
}

struct Damage {
    const char* what;
    // Offsets are derived from the table above, e.g. 57 = name at 30 + 16 header + count byte + 10
    // characters, the fill byte; 118 = ePVR at 110 + 8, the zero field before its length.
    size_t offset;     // into the section
    uint8_t value;     // written there
    const char* error; // part of the message expected
};

// Offsets: header 0..9; property n begins where the table above puts it (kind 10, name 30, catg 58,
// 8664 82, ePVR 110, eSVR 130, eVER 150, eINF 170, eGLO 190, eGL2 210, eMNA 230, aeFL 258).
const Damage kDamages[] = {
    {"header version", 0, 2, "header version is 2, not 1"},
    {"header zero field", 3, 1, "not 0"},
    {"count too small", 6, 11, "byte(s) follow the last property"},
    {"count too large", 6, 13, "property 13 header runs past the end of the resource"},
    {"count beyond the size", 9, 1, "more than the 278-byte resource can hold"},
    {"vendor code", 58, 'X', "property 3 ('catg') has vendor code '8BIX', not '8BIM'"},
    {"zero before the length", 118, 1, "property 5 ('ePVR') has 1 in the field before its length"},
    {"last length", 270, 9, "property 12 ('aeFL') length 9 runs past the end of the resource"},
    {"counted string fill", 57, 1, "'name' has a non-zero fill byte after its characters"},
    {"entry point fill", 109, 'X', "'8664' has a non-zero fill byte after its name"},
    {"info flags fill", 188, 1, "property 8 ('eINF') has a non-zero fill byte"},
    {"kind", 26, 'X', "'kind' is missing or not 'eFKT'"},
    {"counted string count", 46, 11, "'name' holds a zero byte among its characters"},
    {"counted string too long", 74, 9, "'catg' counts 9 characters in 8 bytes"},
    {"info flags length", 182, 4, "'eINF' length 4, not 2"},
};

class PropertyListDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(PropertyListDamageTest, IsRefusedWithAMessageNamingTheFault) {
    const Damage& damage = GetParam();
    std::vector<uint8_t> bytes = ModuleSection();
    ASSERT_LT(damage.offset, bytes.size());
    // A value equal to the byte already there would leave the list intact, and the row would pass
    // or fail for the wrong reason.
    ASSERT_NE(bytes[damage.offset], damage.value) << "the damage must change the byte";
    bytes[damage.offset] = damage.value;
    try {
        // Parsing and the content check are both inside the try, because a given fault may be
        // caught by either one.
        testhost::CheckEffectProperties(testhost::ParsePropertyList(bytes));
        FAIL() << "a list with a damaged " << damage.what << " was accepted";
    } catch (const testhost::PropertyListError& error) {
        EXPECT_NE(std::string(error.what()).find(damage.error), std::string::npos)
            << "message: " << error.what();
        // rfind at position 0 is a prefix test: every message starts with "property list: ".
        EXPECT_EQ(std::string(error.what()).rfind("property list: ", 0), 0u) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(EachFault, PropertyListDamageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& param) {
                             std::string name = param.param.what;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(PropertyListTest, ShortAndTrailingResourcesAreRefused) {
    std::vector<uint8_t> bytes = ModuleSection();
    // 8 bytes is shorter than the 10-byte header.
    EXPECT_THROW(testhost::ParsePropertyList(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)),
                 testhost::PropertyListError);
    // Dropping the last byte cuts aeFL's data short.
    EXPECT_THROW(testhost::ParsePropertyList(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)),
                 testhost::PropertyListError);
    // Four trailing zero bytes after the last property must also be refused, not ignored.
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    EXPECT_THROW(testhost::ParsePropertyList(bytes), testhost::PropertyListError);
}

// A copy of the module with some of its bytes changed, removed when the test ends.
class DamagedModuleCopy {
  public:
    // With one byte of its property list changed.
    DamagedModuleCopy(const std::string& name, size_t sectionOffset, uint8_t value)
        : DamagedModuleCopy(name) {
        // The delegated constructor has already made the copy; the list's offset within the file
        // plus the offset within the section gives the byte to change.
        const uint64_t base = testhost::ModuleFile(path_.string()).PropertyListFileOffset().value();
        Write(base + sectionOffset, &value, 1);
    }
    explicit DamagedModuleCopy(const std::string& name) {
        path_ = std::filesystem::path(TARNVELL_BINARY_DIR) / "tests" / "host" / name;
        std::filesystem::create_directories(path_.parent_path());
        // overwrite_existing lets a copy left by an interrupted run be replaced instead of failing
        // the copy.
        std::filesystem::copy_file(TARNVELL_PLUGIN_PATH, path_,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ~DamagedModuleCopy() { std::filesystem::remove(path_); }
    std::string Path() const { return path_.string(); }

    // Writes the bytes at that offset of the file.
    void Write(uint64_t at, const void* bytes, size_t count) {
        // Opening for input as well as output keeps the existing contents; output alone would
        // truncate the file.
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at));
        file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    }
    // Reads raw bytes at a file offset; if the file ends early, the unread part keeps its zero
    // initialisation.
    template <typename Value> Value Read(uint64_t at) const {
        Value value{};
        std::ifstream file(path_, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(at));
        file.read(reinterpret_cast<char*>(&value), sizeof(value));
        return value;
    }

  private:
    std::filesystem::path path_;
};

// Builds a Host on the path and returns an empty string if that succeeds, else the exception's
// message.
std::string LoadError(const std::string& path) {
    try {
        testhost::Host host(path);
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(PropertyListTest, TheHostRefusesAModuleWhoseListIsDamaged) {
    // 270 = aeFL at 258 + 12, the low byte of its length; 9 is more than the 4 data bytes left
    // before the end at 278.
    const DamagedModuleCopy damaged("damaged_length.so", 270, 9);
    EXPECT_EQ(LoadError(damaged.Path()),
              "property list: property 12 ('aeFL') length 9 runs past the end of the resource");
}

#ifndef _WIN32
// Damage to the ELF file's own tables, through which the property list is found: offsets and sizes whose
// sums wrap around 2^64 are refused before anything is read through them.
struct ElfDamage {
    const char* what;
    // A nullopt field leaves that value as the build wrote it.
    std::optional<uint64_t> sectionTableOffset; // the header's e_shoff
    std::optional<uint64_t> nameTableOffset;    // the section-name table's sh_offset and sh_size
    std::optional<uint64_t> nameTableSize;
    const char* error;
};

// First row: 0xFFFFFF0000000000 + 0x10000001000 wraps around 2^64 to 0x1000, an end inside the
// file even though the start is far beyond it. The second row doesn't wrap, it only lies beyond
// the file. In the third row, any section table longer than 0x100 bytes wraps.
const ElfDamage kElfDamages[] = {
    {"name table whose end wraps to within the file", std::nullopt, 0xFFFFFF0000000000, 0x10000001000,
     "a name lies outside its string table"},
    {"name table beyond the file", std::nullopt, 0x7FFFFFFFFFFFFFFF, 16,
     "a name lies outside its string table"},
    {"section table whose end wraps", 0xFFFFFFFFFFFFFF00, std::nullopt, std::nullopt,
     "the section header table lies outside the file"},
};

std::string RowName(const char* what) {
    std::string name = what;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class ElfDamageTest : public ::testing::TestWithParam<ElfDamage> {};

TEST_P(ElfDamageTest, IsRefusedWithAMessageNamingTheFault) {
    const ElfDamage& damage = GetParam();
    // A file of its own for each row: ctest runs the rows side by side.
    DamagedModuleCopy damaged("damaged_elf_" + RowName(damage.what) + ".so");
    // Both positions are read from the intact copy before anything is written, so the name table's
    // header is found even in the row that moves e_shoff.
    const uint64_t sectionTable = damaged.Read<Elf64_Ehdr>(0).e_shoff;
    const uint64_t nameTableHeader =
        sectionTable + uint64_t{damaged.Read<Elf64_Ehdr>(0).e_shstrndx} * sizeof(Elf64_Shdr);
    if (damage.sectionTableOffset) {
        damaged.Write(offsetof(Elf64_Ehdr, e_shoff), &*damage.sectionTableOffset, sizeof(uint64_t));
    }
    if (damage.nameTableOffset) {
        damaged.Write(nameTableHeader + offsetof(Elf64_Shdr, sh_offset), &*damage.nameTableOffset,
                      sizeof(uint64_t));
    }
    if (damage.nameTableSize) {
        damaged.Write(nameTableHeader + offsetof(Elf64_Shdr, sh_size), &*damage.nameTableSize,
                      sizeof(uint64_t));
    }
    // ELF faults are reported as the module's path, ": ", then the message.
    EXPECT_EQ(LoadError(damaged.Path()), damaged.Path() + ": " + damage.error);
}

INSTANTIATE_TEST_SUITE_P(EachFault, ElfDamageTest, ::testing::ValuesIn(kElfDamages),
                         [](const ::testing::TestParamInfo<ElfDamage>& param) {
                             return RowName(param.param.what);
                         });

TEST(PropertyListTest, TheHostRefusesAnEndlessDeviceAsTheModuleAtOnce) {
    // Refused by its kind before anything is read: read whole, it would take memory until none was left.
    EXPECT_EQ(LoadError("/dev/zero"), "/dev/zero: not a regular file");
}
#endif

TEST(PropertyListTest, TheHostLooksUpTheEntryPointTheListNames) {
    // "EffectMain" becomes "EffectMainX": a valid list that names an entry point the module lacks.
    const DamagedModuleCopy renamed("renamed_entry.so", 108, 'X');
    // 108 = 8664 at 82 + 16 header + 10 characters, the first of its two zero bytes; the zero at
    // 109 still ends the name, so it reads EffectMainX.
    EXPECT_NE(LoadError(renamed.Path()).find("exports no entry point 'EffectMainX'"), std::string::npos)
        << LoadError(renamed.Path());
    // The untouched plugin loads with no error, so the refusal above comes from that one byte
    // alone.
    EXPECT_EQ(LoadError(TARNVELL_PLUGIN_PATH), "");
}

TEST(PropertyListTest, TheHostRefusesAModuleWithoutAList) {
    const std::string withoutList = TARNVELL_MODULE_WITHOUT_LIST;
    EXPECT_NE(LoadError(withoutList).find(std::string("holds no ") + testhost::kPropertyListLocation),
              std::string::npos);
}

} // namespace
