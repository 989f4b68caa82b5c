// The plug-in module as the host meets it, in one interface with a side per platform: the file read
// without running it (the property-list resource, what it exports) and the library loaded to be run.
// module_posix.cpp reads an ELF file and loads with dlopen; pe_file.cpp reads the resource with
// FindResourceEx and loads with LoadLibrary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testhost {

class ModuleFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the property list lives in a module: type "PIPL", id 16000, language 1033, for messages.
extern const char* const kPropertyListLocation;

class ModuleFile {
  public:
    // Opens the module file without running any of its code; throws ModuleFileError when it cannot be
    // read or is not a module of this platform.
    explicit ModuleFile(const std::string& path);
    ~ModuleFile();
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    // The property list's bytes (none: nullopt). Throws ModuleFileError when the resource is damaged.
    std::optional<std::vector<uint8_t>> PropertyListBytes() const;
    // Where the property list's first byte lies in the file (none: nullopt).
    std::optional<uint64_t> PropertyListFileOffset() const;
    // The names the module exports, sorted.
    std::vector<std::string> ExportedNames() const;

  private:
    struct Contents;
    std::unique_ptr<Contents> contents_;
};

// A loaded library. Throws std::runtime_error with the platform's reason when it cannot be loaded.
class ModuleLibrary {
  public:
    explicit ModuleLibrary(const std::string& path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // The exported function of that name, or null.
    void* Find(const std::string& name) const;

  private:
    void* handle_;
};

} // namespace testhost
