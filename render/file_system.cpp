#include "render/file_system.h"

namespace render_cli {

std::string HiddenStemFor(const std::string& baseName, size_t suffixLength, size_t longestName) {
    std::string stem = "." + baseName;
    if (longestName == 0 || stem.size() + suffixLength <= longestName) {
        return stem;
    }
    size_t keep = longestName > suffixLength + 1 ? longestName - suffixLength : 1;
    // A byte 10xxxxxx continues a UTF-8 character: cut before the character it belongs to.
    while (keep > 1 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    stem.resize(keep);
    return stem;
}

} // namespace render_cli
