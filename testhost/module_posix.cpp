// The module on Linux: an ELF shared object whose property list is the section named after the
// resource, loaded with dlopen.
#include <dlfcn.h>

#include "testhost/elf_file.h"
#include "testhost/module_file.h"
#include "testhost/module_path.h"

namespace testhost {

const char* const kPropertyListLocation = "resource section .rsrc.PIPL.16000.1033";

// Wraps the ELF reader, so every property-list and export query reads one parsed ElfFile.
struct ModuleFile::Contents {
    explicit Contents(const std::string& path) : elf(path) {}
    ElfFile elf;
};

// ElfError is rethrown as ModuleFileError, keeping the one error type the header promises.
ModuleFile::ModuleFile(const std::string& path) {
    try {
        contents_ = std::make_unique<Contents>(path);
    } catch (const ElfError& error) {
        throw ModuleFileError(error.what());
    }
}

ModuleFile::~ModuleFile() = default;

std::optional<std::vector<uint8_t>> ModuleFile::PropertyListBytes() const {
    try {
        // The same conversion applies here, so a damaged section surfaces as ModuleFileError.
        return contents_->elf.SectionBytes(kPropertyListSection);
    } catch (const ElfError& error) {
        throw ModuleFileError(error.what());
    }
}

std::optional<uint64_t> ModuleFile::PropertyListFileOffset() const {
    return contents_->elf.SectionFileOffset(kPropertyListSection);
}

std::vector<std::string> ModuleFile::ExportedNames() const {
    return contents_->elf.ExportedSymbols();
}

// RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
// later call. RTLD_LOCAL keeps the module's symbols from satisfying libraries loaded afterwards.
ModuleLibrary::ModuleLibrary(const std::string& path)
    : handle_(dlopen(LoaderPath(path).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        // dlerror may return null, hence the fallback text.
        const char* error = dlerror();
        throw std::runtime_error("testhost: cannot load " + path + ": " +
                                 (error != nullptr ? error : "unknown error"));
    }
}

ModuleLibrary::~ModuleLibrary() {
    dlclose(handle_);
}

void* ModuleLibrary::Find(const std::string& name) const {
    return dlsym(handle_, name.c_str());
}

} // namespace testhost
