/*
 * Parses a little-endian plug-in property resource and checks it strictly. ParsePropertyList walks
 * the header and then each property, requiring 4-byte alignment from the first property, the
 * '8BIM' vendor, a zero field, data that fits, zero fill and nothing after the last property.
 * Every fault throws PropertyListError through Fail, naming the property by number and key. The
 * PropertyList accessors find a key with Find and decode its data as a counted string, a
 * zero-terminated name or a 32-bit value. CheckEffectProperties uses them to require what an
 * effect's list must hold.
 */
#include "testhost/property_list.h"

#include <algorithm>

namespace testhost {

namespace {

constexpr size_t kHeaderSize = 10;
constexpr size_t kPropertyHeaderSize = 16;
constexpr const char* kVendor = "8BIM";

// Little-endian; no bounds are checked here, so each caller must first make sure the bytes exist.
uint16_t ReadUint16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t ReadUint32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Keeps messages readable when a code holds control or non-ASCII bytes; where char is signed,
// bytes from 0x80 up are negative and also become '?'.
std::string Printable(const std::string& code) {
    std::string text;
    for (char c : code) {
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

[[noreturn]] void Fail(const std::string& message) {
    throw PropertyListError("property list: " + message);
}

std::string Describe(size_t number, const std::string& key) {
    return "property " + std::to_string(number) + " ('" + Printable(key) + "')";
}

} // namespace

// Reads 4 bytes in reverse, so stored "MIB8" gives "8BIM"; the pointer must have 4 readable bytes.
std::string FourCharFromStored(const uint8_t* stored) {
    return std::string{static_cast<char>(stored[3]), static_cast<char>(stored[2]),
                       static_cast<char>(stored[1]), static_cast<char>(stored[0])};
}

PropertyList ParsePropertyList(const std::vector<uint8_t>& bytes) {
    PropertyList list;
    // This check must come first, because the reads below touch offsets 0 to 9.
    if (bytes.size() < kHeaderSize) {
        Fail("the resource holds " + std::to_string(bytes.size()) + " bytes, fewer than the 10-byte header");
    }
    list.version = ReadUint16(bytes, 0);
    list.reserved = ReadUint32(bytes, 2);
    const uint32_t count = ReadUint32(bytes, 6);
    if (list.version != 1) {
        Fail("header version is " + std::to_string(list.version) + ", not 1");
    }
    if (list.reserved != 0) {
        Fail("header field after the version is " + std::to_string(list.reserved) + ", not 0");
    }
    // Each property takes at least its 16-byte header, which bounds a believable count.
    if (count > (bytes.size() - kHeaderSize) / kPropertyHeaderSize) {
        Fail("header counts " + std::to_string(count) + " properties, more than the " +
             std::to_string(bytes.size()) + "-byte resource can hold");
    }
    size_t at = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t number = i + 1;
        // Alignment is counted from the first property, which follows the 10-byte header.
        if ((at - kHeaderSize) % 4 != 0) {
            Fail("property " + std::to_string(number) + " begins at offset " + std::to_string(at) +
                 ", not on a multiple of 4 from the first property");
        }
        // The check is written as remaining bytes, so it cannot overflow; at never exceeds the
        // size, because each earlier property's data and fill were checked to fit.
        if (bytes.size() - at < kPropertyHeaderSize) {
            Fail("property " + std::to_string(number) + " header runs past the end of the resource");
        }
        Property property;
        property.offset = at;
        property.vendor = FourCharFromStored(&bytes[at]);
        property.key = FourCharFromStored(&bytes[at + 4]);
        // This field must be zero; it is read before the vendor is checked, but all 16 bytes are
        // known to exist.
        const uint32_t zero = ReadUint32(bytes, at + 8);
        property.length = ReadUint32(bytes, at + 12);
        if (property.vendor != kVendor) {
            Fail(Describe(number, property.key) + " has vendor code '" + Printable(property.vendor) +
                 "', not '8BIM'");
        }
        if (zero != 0) {
            Fail(Describe(number, property.key) + " has " + std::to_string(zero) +
                 " in the field before its length, not 0");
        }
        const size_t dataAt = at + kPropertyHeaderSize;
        // The length is rounded up to a multiple of 4 after widening: 9 gives 12, 12 stays 12 and
        // 0 gives 0.
        const size_t padded = (static_cast<size_t>(property.length) + 3) / 4 * 4;
        // Both the data and its fill must lie inside the resource; each is compared with the bytes
        // left after the header, so nothing overflows.
        if (property.length > bytes.size() - dataAt || padded > bytes.size() - dataAt) {
            Fail(Describe(number, property.key) + " length " + std::to_string(property.length) +
                 " runs past the end of the resource");
        }
        property.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(dataAt),
                             bytes.begin() + static_cast<std::ptrdiff_t>(dataAt + property.length));
        // Each fill byte between the end of the data and the padded end must be zero.
        for (size_t fill = dataAt + property.length; fill < dataAt + padded; ++fill) {
            if (bytes[fill] != 0) {
                Fail(Describe(number, property.key) + " has a non-zero fill byte after its data");
            }
        }
        list.properties.push_back(std::move(property));
        // The next property starts after the fill, which keeps the alignment check true for
        // well-formed input.
        at = dataAt + padded;
    }
    // Trailing bytes are rejected, so on success endOffset always equals bytes.size().
    if (at != bytes.size()) {
        Fail(std::to_string(bytes.size() - at) + " byte(s) follow the last property");
    }
    list.endOffset = at;
    return list;
}

// Returns the first property with the key when keys repeat; the pointer stays valid only while
// properties is unchanged.
const Property* PropertyList::Find(const std::string& key) const {
    for (const Property& property : properties) {
        if (property.key == key) {
            return &property;
        }
    }
    return nullptr;
}

// The first byte counts the characters, and count plus one rounded up to 4 must equal the data
// size. For example, "abc" takes 4 bytes and "abcd" takes 8 with 3 zero fill bytes.
std::string PropertyList::CountedString(const std::string& key) const {
    const Property* property = Find(key);
    if (property == nullptr) {
        Fail("no property '" + key + "'");
    }
    const std::vector<uint8_t>& data = property->data;
    // This rejects empty data before data[0] is read.
    if (data.empty() || data.size() % 4 != 0) {
        Fail("'" + key + "' length " + std::to_string(data.size()) + " is not a counted string's");
    }
    const size_t characters = data[0];
    if (characters + 1 > data.size() || (characters + 1 + 3) / 4 * 4 != data.size()) {
        Fail("'" + key + "' counts " + std::to_string(characters) + " characters in " +
             std::to_string(data.size()) + " bytes");
    }
    std::string text(data.begin() + 1, data.begin() + 1 + static_cast<std::ptrdiff_t>(characters));
    if (text.find('\0') != std::string::npos) {
        Fail("'" + key + "' holds a zero byte among its characters");
    }
    if (std::any_of(data.begin() + 1 + static_cast<std::ptrdiff_t>(characters), data.end(),
                    [](uint8_t byte) { return byte != 0; })) {
        Fail("'" + key + "' has a non-zero fill byte after its characters");
    }
    return text;
}

// The data is the name, its NUL and zero fill to a multiple of 4. A 7-character name needs 8 bytes
// and an 8-character name needs 12. end 0 means an empty name, and end equal to the size means no
// terminator.
std::string PropertyList::EntryPointString(const std::string& key) const {
    const Property* property = Find(key);
    if (property == nullptr) {
        Fail("no property '" + key + "'");
    }
    const std::vector<uint8_t>& data = property->data;
    size_t end = 0;
    while (end < data.size() && data[end] != 0) {
        ++end;
    }
    if (end == 0 || end == data.size()) {
        Fail("'" + key + "' is not a zero-terminated name");
    }
    if (data.size() % 4 != 0 || data.size() != (end + 1 + 3) / 4 * 4) {
        Fail("'" + key + "' length " + std::to_string(data.size()) + " does not fit its name");
    }
    // The scan starts at the terminator itself, which is zero by construction.
    if (std::any_of(data.begin() + static_cast<std::ptrdiff_t>(end), data.end(),
                    [](uint8_t byte) { return byte != 0; })) {
        Fail("'" + key + "' has a non-zero fill byte after its name");
    }
    return std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end));
}

// The value needs exactly 4 bytes, read little-endian.
uint32_t PropertyList::Uint32(const std::string& key) const {
    const Property* property = Find(key);
    if (property == nullptr) {
        Fail("no property '" + key + "'");
    }
    if (property->data.size() != 4) {
        Fail("'" + key + "' length " + std::to_string(property->data.size()) + " is not a 32-bit value's");
    }
    return ReadUint32(property->data, 0);
}

} // namespace testhost

namespace testhost {

// 'kind' must be 4 bytes whose reversed code is "eFKT". The string calls are made only for their
// throws, and their results are discarded.
void CheckEffectProperties(const PropertyList& list) {
    const Property* kind = list.Find("kind");
    if (kind == nullptr || kind->data.size() != 4 || FourCharFromStored(kind->data.data()) != "eFKT") {
        Fail("'kind' is missing or not 'eFKT'");
    }
    list.CountedString("name");
    list.CountedString("catg");
    list.CountedString("eMNA");
    list.EntryPointString("8664");
    struct Expected {
        const char* key;
        size_t length;
    };
    // Only presence and exact length are checked, not values.
    constexpr Expected kNumeric[] = {{"ePVR", 4}, {"eSVR", 4}, {"eVER", 4}, {"eINF", 2},
                                     {"eGLO", 4}, {"eGL2", 4}, {"aeFL", 4}};
    for (const Expected& expected : kNumeric) {
        const Property* property = list.Find(expected.key);
        if (property == nullptr) {
            Fail(std::string("no property '") + expected.key + "'");
        }
        if (property->data.size() != expected.length) {
            Fail(std::string("'") + expected.key + "' length " + std::to_string(property->data.size()) +
                 ", not " + std::to_string(expected.length));
        }
    }
}

} // namespace testhost
