// Loading the plug-in module as the host does: the property list is read from the file first, then
// the library is loaded and the entry point that the list names is looked up.
#include <dlfcn.h>
#include <stdexcept>

#include "testhost/elf_file.h"
#include "testhost/host_state.h"

namespace testhost {

void LoadModule(Host::State& state, const std::string& path) {
    state.pluginPath = path;
    std::string entryName = hostapi::kEntryPointName;
    {
        const ElfFile file(path);
        std::optional<std::vector<uint8_t>> bytes = file.SectionBytes(kPropertyListSection);
        if (!bytes) {
            if (state.options.requirePropertyList) {
                throw PropertyListError("property list: " + path + " holds no resource section " +
                                        kPropertyListSection);
            }
        } else {
            state.propertyListBytes = *bytes;
            state.propertyList = ParsePropertyList(*bytes);
            CheckEffectProperties(state.propertyList);
            entryName = state.propertyList.EntryPointString("8664");
        }
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        throw std::runtime_error("testhost: cannot load " + path + ": " +
                                 (error != nullptr ? error : "unknown error"));
    }
    void* entry = dlsym(module, entryName.c_str());
    if (entry == nullptr) {
        dlclose(module);
        throw std::runtime_error("testhost: " + path + " exports no entry point '" + entryName + "'");
    }
    state.module = module;
    state.entryPoint = reinterpret_cast<hostapi::EffectMainFunc>(entry);
}

void UnloadModule(Host::State& state) {
    state.entryPoint = nullptr;
    if (state.module != nullptr) {
        dlclose(state.module);
        state.module = nullptr;
    }
}

} // namespace testhost
