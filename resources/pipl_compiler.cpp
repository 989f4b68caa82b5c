// Compiles the readable property-list description into the form each platform's module carries:
//
//     tarnvell_pipl_compiler DESCRIPTION.pipl OUTPUT.c    a C source whose one array holds the list's
//                                                         exact bytes in the ELF section that names its
//                                                         resource type, id and language
//     tarnvell_pipl_compiler DESCRIPTION.pipl OUTPUT.rc   a Windows resource script of that type, id and
//                                                         language, and OUTPUT.bin beside it with the bytes
//
// Any fault in the description stops the build with the line it is on.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class DescriptionError : public std::runtime_error {
  public:
    DescriptionError(int line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message) {}
};

struct Resource {
    std::string type;
    long id = -1;
    long language = -1;
    std::vector<uint8_t> properties;
    uint32_t count = 0;
};

void AppendUint16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void AppendUint32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
    }
}

// A four-character code is a 32-bit number with the first character most significant, stored
// little-endian: the characters land in reverse order.
void AppendFourChar(std::vector<uint8_t>& out, const std::string& code, int line) {
    if (code.size() != 4) {
        throw DescriptionError(line, "'" + code + "' is not a four-character code");
    }
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(code[i]));
    }
}

void PadToFour(std::vector<uint8_t>& data) {
    while (data.size() % 4 != 0) {
        data.push_back(0);
    }
}

uint32_t ParseNumber(const std::string& word, uint32_t maximum, int line) {
    if (word.empty() || word[0] == '-') {
        throw DescriptionError(line, "'" + word + "' is not a number");
    }
    size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(word, &used, 0);
    } catch (const std::exception&) {
        throw DescriptionError(line, "'" + word + "' is not a number");
    }
    if (used != word.size()) {
        throw DescriptionError(line, "'" + word + "' is not a number");
    }
    if (value > maximum) {
        throw DescriptionError(line, "'" + word + "' does not fit in " + (maximum == 0xFFFF ? "16" : "32") +
                                         " bits");
    }
    return static_cast<uint32_t>(value);
}

// The text between the first pair of double quotes of the rest of the line; nothing may follow it.
std::string ParseQuoted(std::istringstream& rest, int line) {
    std::string remainder;
    std::getline(rest, remainder);
    const size_t open = remainder.find('"');
    const size_t close = open == std::string::npos ? std::string::npos : remainder.find('"', open + 1);
    if (close == std::string::npos) {
        throw DescriptionError(line, "expected a text in double quotes");
    }
    if (remainder.find_first_not_of(" \t", close + 1) != std::string::npos) {
        throw DescriptionError(line, "unexpected words after the quoted text");
    }
    return remainder.substr(open + 1, close - open - 1);
}

void ExpectEnd(std::istringstream& rest, int line) {
    std::string extra;
    if (rest >> extra) {
        throw DescriptionError(line, "unexpected word '" + extra + "'");
    }
}

std::string NextWord(std::istringstream& rest, int line, const char* what) {
    std::string word;
    if (!(rest >> word)) {
        throw DescriptionError(line, std::string("missing ") + what);
    }
    return word;
}

void AddProperty(Resource& resource, const std::string& vendor, const std::string& key,
                 const std::string& type, std::istringstream& rest, int line) {
    std::vector<uint8_t> data;
    uint32_t length = 0;
    if (type == "code") {
        AppendFourChar(data, NextWord(rest, line, "code"), line);
        ExpectEnd(rest, line);
        length = 4;
    } else if (type == "string") {
        const std::string text = ParseQuoted(rest, line);
        if (text.size() > 255) {
            throw DescriptionError(line, "a counted string holds at most 255 characters");
        }
        data.push_back(static_cast<uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
        PadToFour(data);
        length = static_cast<uint32_t>(data.size());
    } else if (type == "entry") {
        const std::string text = ParseQuoted(rest, line);
        if (text.empty()) {
            throw DescriptionError(line, "an entry-point name cannot be empty");
        }
        data.insert(data.end(), text.begin(), text.end());
        data.push_back(0);
        PadToFour(data);
        length = static_cast<uint32_t>(data.size());
    } else if (type == "pair16") {
        AppendUint16(data, ParseNumber(NextWord(rest, line, "major number"), 0xFFFF, line));
        AppendUint16(data, ParseNumber(NextWord(rest, line, "minor number"), 0xFFFF, line));
        ExpectEnd(rest, line);
        length = 4;
    } else if (type == "uint32") {
        AppendUint32(data, ParseNumber(NextWord(rest, line, "number"), 0xFFFFFFFF, line));
        ExpectEnd(rest, line);
        length = 4;
    } else if (type == "uint16") {
        // The one short property: its length counts 2 bytes, the fill to 4 is not counted.
        AppendUint16(data, ParseNumber(NextWord(rest, line, "number"), 0xFFFF, line));
        ExpectEnd(rest, line);
        length = 2;
        PadToFour(data);
    } else {
        throw DescriptionError(line, "unknown property type '" + type + "'");
    }
    AppendFourChar(resource.properties, vendor, line);
    AppendFourChar(resource.properties, key, line);
    AppendUint32(resource.properties, 0);
    AppendUint32(resource.properties, length);
    resource.properties.insert(resource.properties.end(), data.begin(), data.end());
    ++resource.count;
}

Resource ReadDescription(std::istream& in) {
    Resource resource;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        std::istringstream words(text);
        std::string first;
        if (!(words >> first) || first[0] == '#') {
            continue;
        }
        if (first == "resource") {
            if (!resource.type.empty()) {
                throw DescriptionError(line, "a second resource line");
            }
            resource.type = NextWord(words, line, "resource type");
            if (resource.type.size() != 4) {
                throw DescriptionError(line, "the resource type must have four characters");
            }
            resource.id = ParseNumber(NextWord(words, line, "resource id"), 0xFFFF, line);
            resource.language = ParseNumber(NextWord(words, line, "resource language"), 0xFFFF, line);
            ExpectEnd(words, line);
            continue;
        }
        if (resource.type.empty()) {
            throw DescriptionError(line, "the resource line must come before the properties");
        }
        const std::string key = NextWord(words, line, "property key");
        const std::string type = NextWord(words, line, "property type");
        AddProperty(resource, first, key, type, words, line);
    }
    if (resource.type.empty()) {
        throw DescriptionError(line, "no resource line");
    }
    if (resource.count == 0) {
        throw DescriptionError(line, "no properties");
    }
    return resource;
}

std::vector<uint8_t> ResourceBytes(const Resource& resource) {
    std::vector<uint8_t> bytes;
    AppendUint16(bytes, 1);
    AppendUint32(bytes, 0);
    AppendUint32(bytes, resource.count);
    bytes.insert(bytes.end(), resource.properties.begin(), resource.properties.end());
    return bytes;
}

std::string CSource(const Resource& resource, const std::vector<uint8_t>& bytes) {
    std::ostringstream out;
    const std::string section = ".rsrc." + resource.type + "." + std::to_string(resource.id) + "." +
                                std::to_string(resource.language);
    out << "/* Generated from the property-list description at build time; do not edit. */\n"
        << "/* The section name carries the resource's type, id and language for the host. */\n"
        << "__attribute__((used, aligned(4), section(\"" << section << "\")))\n"
        << "static const unsigned char kPropertyList[" << bytes.size() << "] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 12 == 0) {
            out << "\n   ";
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02X,", bytes[i]);
        out << hex;
    }
    out << "\n};\n";
    return out.str();
}

// The script names the bytes file without a folder: the resource compiler finds it through its include
// path, so the script holds no path of the build machine.
std::string ResourceScript(const Resource& resource, const std::string& bytesFileName) {
    const long primaryLanguage = resource.language & 0x3FF;
    const long subLanguage = resource.language >> 10;
    std::ostringstream out;
    out << "/* Generated from the property-list description at build time; do not edit. */\n"
        << "LANGUAGE " << primaryLanguage << ", " << subLanguage << "\n"
        << resource.id << " " << resource.type << " \"" << bytesFileName << "\"\n";
    return out.str();
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Written beside the target and renamed, so that a failed run leaves no half file behind.
bool WriteWholeFile(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) {
            std::cerr << temporary << ": cannot be written\n";
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    // Windows' rename does not replace an existing file.
    std::remove(path.c_str());
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << path << ": cannot be written\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tarnvell_pipl_compiler DESCRIPTION.pipl OUTPUT.c|OUTPUT.rc\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    try {
        const Resource resource = ReadDescription(in);
        const std::vector<uint8_t> bytes = ResourceBytes(resource);
        const std::string output = argv[2];
        if (!EndsWith(output, ".rc")) {
            return WriteWholeFile(output, CSource(resource, bytes)) ? 0 : 1;
        }
        const std::string bytesPath = output.substr(0, output.size() - 3) + ".bin";
        const std::string bytesFileName = bytesPath.substr(bytesPath.find_last_of("/\\") + 1);
        if (!WriteWholeFile(bytesPath, std::string(bytes.begin(), bytes.end())) ||
            !WriteWholeFile(output, ResourceScript(resource, bytesFileName))) {
            return 1;
        }
    } catch (const DescriptionError& error) {
        std::cerr << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
