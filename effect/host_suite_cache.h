// HostSuites: the per-command cache of host suites. Each suite is acquired by name and version on its
// first use and every suite acquired is released when the cache goes out of scope, also while an
// exception unwinds. A suite that cannot be had ends the command with error 516.
#pragma once

#include <cstdint>

#include "hostapi/host_api.h"

class HostSuites {
  public:
    // Throws 516 (through ThrowMissingSuite) when there is no basic suite.
    explicit HostSuites(const hostapi::HostBasicSuite* basicSuite);
    ~HostSuites();
    HostSuites(const HostSuites&) = delete;
    HostSuites& operator=(const HostSuites&) = delete;

    const hostapi::HostBasicSuite* BasicSuite() const { return basicSuite_; }

    const hostapi::HostAnsiSuite1* AnsiSuite();
    const hostapi::HostPFInterfaceSuite1* PFInterfaceSuite();
    const hostapi::HostLayerSuite13* LayerSuite13();
    const hostapi::HostLayerSuite11* LayerSuite11();
    const hostapi::HostStreamSuite7* StreamSuite();
    const hostapi::HostDynamicStreamSuite2* DynamicStreamSuite();
    const hostapi::HostEffectSuite2* EffectSuite();
    const hostapi::HostIterateSuite1* IterateSuite();
    const hostapi::HostIterateFloatSuite1* IterateFloatSuiteAccessor();
    const hostapi::HostHandleSuite2* HandleSuite();
    const hostapi::HostProjSuite8* ProjSuite();
    const hostapi::HostItemSuite13* ItemSuite13();
    const hostapi::HostItemSuite10* ItemSuite10();
    const hostapi::HostCompSuite9* CompSuite();

  private:
    struct Slot {
        const char* name;
        int32_t version;
        const void* suite;
    };
    const void* Acquire(Slot& slot);

    const hostapi::HostBasicSuite* basicSuite_;
    Slot slots_[14];
};

// Called by the cache when a suite cannot be had: throws the integer 516 and never returns.
[[noreturn]] void ThrowMissingSuite(HostSuites& suites);
