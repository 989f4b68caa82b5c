// Loading the plug-in module as the host does: the property list is read from the file first, then
// the library is loaded and the entry point that the list names is looked up.
#include <stdexcept>

#include "testhost/host_state.h"

namespace testhost {

void LoadModule(Host::State& state, const std::string& path) {
    state.pluginPath = path;
    std::string entryName = hostapi::kEntryPointName;
    {
        const ModuleFile file(path);
        std::optional<std::vector<uint8_t>> bytes = file.PropertyListBytes();
        if (!bytes) {
            if (state.options.requirePropertyList) {
                throw PropertyListError("property list: " + path + " holds no " + kPropertyListLocation);
            }
        } else {
            state.propertyListBytes = *bytes;
            state.propertyList = ParsePropertyList(*bytes);
            CheckEffectProperties(state.propertyList);
            entryName = state.propertyList.EntryPointString("8664");
        }
    }
    auto module = std::make_unique<ModuleLibrary>(path);
    void* entry = module->Find(entryName);
    if (entry == nullptr) {
        throw std::runtime_error("testhost: " + path + " exports no entry point '" + entryName + "'");
    }
    state.module = std::move(module);
    state.entryPoint = reinterpret_cast<hostapi::EffectMainFunc>(entry);
}

void UnloadModule(Host::State& state) {
    state.entryPoint = nullptr;
    state.module.reset();
}

} // namespace testhost
