// HostSuites: each suite is acquired on its first use in a command and released with the cache.
#include "effect/host_suite_cache.h"

using namespace hostapi;

namespace {

// Each enumerator is the index of one entry in slots_, so its order must match the rows of the
// constructor's initialiser list; kSlotCount is the number of slots.
enum SlotIndex {
    kAnsi,
    kPFInterface,
    kLayer13,
    kLayer11,
    kStream,
    kDynamicStream,
    kEffect,
    kIterate,
    kIterateFloat,
    kHandle,
    kProj,
    kItem13,
    kItem10,
    kComp,
    kSlotCount,
};

} // namespace

// Only records each slot's name and version with no suite; nothing is acquired until an accessor
// is called.
HostSuites::HostSuites(const HostBasicSuite* basicSuite)
    : basicSuite_(basicSuite), slots_{
                                   {kAnsiSuiteName, kAnsiSuiteVersion, nullptr},
                                   {kPFInterfaceSuiteName, kPFInterfaceSuiteVersion, nullptr},
                                   {kLayerSuiteName, kLayerSuiteVersion13, nullptr},
                                   {kLayerSuiteName, kLayerSuiteVersion11, nullptr},
                                   {kStreamSuiteName, kStreamSuiteVersion, nullptr},
                                   {kDynamicStreamSuiteName, kDynamicStreamSuiteVersion, nullptr},
                                   {kEffectSuiteName, kEffectSuiteVersion, nullptr},
                                   {kIterateSuiteName, kIterateSuiteVersion, nullptr},
                                   {kIterateFloatSuiteName, kIterateFloatSuiteVersion, nullptr},
                                   {kHandleSuiteName, kHandleSuiteVersion, nullptr},
                                   {kProjSuiteName, kProjSuiteVersion, nullptr},
                                   {kItemSuiteName, kItemSuiteVersion13, nullptr},
                                   {kItemSuiteName, kItemSuiteVersion10, nullptr},
                                   {kCompSuiteName, kCompSuiteVersion, nullptr},
                               } {
    // Ties the array's length, declared in the header, to the enum: a new suite needs an
    // enumerator, a row in the list above in the same position, and an accessor.
    static_assert(sizeof(slots_) / sizeof(slots_[0]) == kSlotCount, "one slot per accessor");
    if (basicSuite_ == nullptr) {
        // Thrown from the constructor, so the destructor does not run; with no suite acquired yet,
        // nothing is left to release.
        ThrowMissingSuite(*this);
    }
}

HostSuites::~HostSuites() {
    // In reverse slot order, whatever order the suites were acquired in; a release the host refuses is not
    // ours to report.
    for (int i = kSlotCount - 1; i >= 0; --i) {
        // A slot whose acquisition failed still holds null, so only suites the host actually
        // handed over are released.
        if (slots_[i].suite != nullptr) {
            basicSuite_->releaseSuite(slots_[i].name, slots_[i].version);
            slots_[i].suite = nullptr;
        }
    }
}

const void* HostSuites::Acquire(Slot& slot) {
    // Later calls in the same command reuse the pointer: UpdateParamsUI reaches StreamSuite once
    // per hidden parameter, but the host is asked only the first time.
    if (slot.suite != nullptr) {
        return slot.suite;
    }
    const void* suite = nullptr;
    const HostError error = basicSuite_->acquireSuite(slot.name, slot.version, &suite);
    if (error != kErrNone || suite == nullptr) {
        // A host that reports an error may still have counted the acquisition; with no suite in hand
        // there is nothing we could release safely, so nothing is kept.
        ThrowMissingSuite(*this);
    }
    // Stored only after success, so the destructor releases each suite exactly once for its one
    // acquisition.
    slot.suite = suite;
    return suite;
}

const HostAnsiSuite1* HostSuites::AnsiSuite() {
    // Every accessor casts the untyped pointer to the type its slot's name and version stand for;
    // pairing an accessor with another slot index would hand back a pointer of the wrong type.
    return static_cast<const HostAnsiSuite1*>(Acquire(slots_[kAnsi]));
}
const HostPFInterfaceSuite1* HostSuites::PFInterfaceSuite() {
    return static_cast<const HostPFInterfaceSuite1*>(Acquire(slots_[kPFInterface]));
}
const HostLayerSuite13* HostSuites::LayerSuite13() {
    return static_cast<const HostLayerSuite13*>(Acquire(slots_[kLayer13]));
}
const HostLayerSuite11* HostSuites::LayerSuite11() {
    return static_cast<const HostLayerSuite11*>(Acquire(slots_[kLayer11]));
}
const HostStreamSuite7* HostSuites::StreamSuite() {
    return static_cast<const HostStreamSuite7*>(Acquire(slots_[kStream]));
}
const HostDynamicStreamSuite2* HostSuites::DynamicStreamSuite() {
    return static_cast<const HostDynamicStreamSuite2*>(Acquire(slots_[kDynamicStream]));
}
const HostEffectSuite2* HostSuites::EffectSuite() {
    return static_cast<const HostEffectSuite2*>(Acquire(slots_[kEffect]));
}
const HostIterateSuite1* HostSuites::IterateSuite() {
    return static_cast<const HostIterateSuite1*>(Acquire(slots_[kIterate]));
}
const HostIterateFloatSuite1* HostSuites::IterateFloatSuiteAccessor() {
    return static_cast<const HostIterateFloatSuite1*>(Acquire(slots_[kIterateFloat]));
}
const HostHandleSuite2* HostSuites::HandleSuite() {
    return static_cast<const HostHandleSuite2*>(Acquire(slots_[kHandle]));
}
const HostProjSuite8* HostSuites::ProjSuite() {
    return static_cast<const HostProjSuite8*>(Acquire(slots_[kProj]));
}
const HostItemSuite13* HostSuites::ItemSuite13() {
    // Same suite name as ItemSuite10 but another version, so it has its own slot: calling both
    // acquires two suites and releases both.
    return static_cast<const HostItemSuite13*>(Acquire(slots_[kItem13]));
}
const HostItemSuite10* HostSuites::ItemSuite10() {
    return static_cast<const HostItemSuite10*>(Acquire(slots_[kItem10]));
}
const HostCompSuite9* HostSuites::CompSuite() {
    // The last slot, so its suite is the first released when the cache ends.
    return static_cast<const HostCompSuite9*>(Acquire(slots_[kComp]));
}
