// Reads the plug-in property list the way the host does: a 10-byte header (16-bit 1, 32-bit 0,
// 32-bit count), then per property the vendor code, the key, 32-bit 0, the data length and the data
// padded to a multiple of 4. Four-character codes are stored reversed (little-endian numbers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testhost {

// Thrown for a list that does not follow the rules; what() names the property and the fault, e.g.
// "property list: property 3 ('catg') length 9 runs past the end of the resource".
class PropertyListError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Property {
    std::string vendor;        // as read in natural order, e.g. "8BIM"
    std::string key;           // e.g. "catg"
    uint32_t length = 0;       // the data length as stored
    std::vector<uint8_t> data; // the `length` data bytes
    size_t offset = 0;         // where the property begins, from the start of the resource
};

struct PropertyList {
    uint16_t version = 0;
    uint32_t reserved = 0;
    std::vector<Property> properties;
    size_t endOffset = 0; // where the last property's data and fill end

    const Property* Find(const std::string& key) const;
    // Counted string (first byte the character count), entry-point string (NUL-terminated) and
    // 32-bit value; each throws PropertyListError when the property is missing or malformed.
    std::string CountedString(const std::string& key) const;
    std::string EntryPointString(const std::string& key) const;
    uint32_t Uint32(const std::string& key) const;
};

// Parses and checks the whole resource: header, counts, vendor codes, lengths, padding (zeros),
// counted strings, the entry-point string and that nothing follows the last property.
PropertyList ParsePropertyList(const std::vector<uint8_t>& bytes);

// Checks what the host needs of an effect's list: kind 'eFKT', a name and a category as counted
// strings, the x64 entry point ('8664') as an entry-point string, and the lengths of the known
// numeric properties (4 bytes; 2 for 'eINF'). Throws PropertyListError naming the property.
void CheckEffectProperties(const PropertyList& list);

// The four-character code read from 4 stored bytes (reversed), and the reverse.
std::string FourCharFromStored(const uint8_t* stored);

} // namespace testhost
