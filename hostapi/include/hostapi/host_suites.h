// The suites the effect acquires from the host by name and version. Each suite is a table of entry
// points; the entries the effect calls sit at fixed positions, the others are reserved slots.
#pragma once

#include <cstdint>

#include "hostapi/host_types.h"

namespace hostapi {

// Only declared here. host_blocks.h, which defines it, includes this header, so the float iterate
// entry can take it only by pointer.
struct HostInData;

// A slot the effect never calls. Being a function pointer, it is the same size as the entries
// around it, so every entry after it keeps its position.
typedef void (*HostReservedEntry)(void);

// Opaque objects of the host's project model.
typedef struct AegpLayerRecord* AegpLayerH;
typedef struct AegpEffectRecord* AegpEffectH;
typedef struct AegpStreamRecord* AegpStreamH;
typedef struct AegpProjectRecord* AegpProjectH;
typedef struct AegpItemRecord* AegpItemH;
typedef struct AegpCompRecord* AegpCompH;
// A plain integer id, unlike the opaque handles above it.
typedef int32_t AegpPluginId;

// Bits tested against the flags that HostLayerSuite13::getLayerFlags writes.
constexpr uint32_t kLayerFlagCollapsed = 0x80;
constexpr uint32_t kLayerFlagAdjustment = 0x200;
// Passed as the flag argument of HostDynamicStreamSuite2::setDynamicStreamFlag.
constexpr int32_t kDynamicStreamFlagHidden = 2;
// Compared with the type that HostItemSuite10::getItemType writes.
constexpr int32_t kItemTypeComposition = 2;

// The basic suite hands out every other suite.
struct HostBasicSuite {
    // Writes the suite's table into *suite as an untyped pointer. The caller casts it to the
    // struct declared here for that name and version, so asking with the wrong version yields a
    // table of a different layout.
    HostError (*acquireSuite)(const char* name, int32_t version, const void** suite);
    // Takes the same name and version the suite was acquired with.
    HostError (*releaseSuite)(const char* name, int32_t version);
};

constexpr const char* kAnsiSuiteName = "PF ANSI Suite";
constexpr int32_t kAnsiSuiteVersion = 1;
struct HostAnsiSuite1 {
    HostReservedEntry reserved[15];
    // Variadic, so the arguments passed must match what the format describes.
    HostError (*formattedPrint)(char* buffer, const char* format, ...); // entry 15
};

constexpr const char* kPFInterfaceSuiteName = "AEGP PF Interface Suite";
constexpr int32_t kPFInterfaceSuiteVersion = 1;
struct HostPFInterfaceSuite1 {
    HostError (*getEffectLayer)(HostEffectRef effect, AegpLayerH* layer);                          // 0
    // Writes an AegpEffectH, the type that HostEffectSuite2::disposeEffect takes.
    HostError (*newEffectForEffect)(AegpPluginId plugin, HostEffectRef effect, AegpEffectH* out); // 1
};

constexpr const char* kLayerSuiteName = "AEGP Layer Suite";
// One suite name with two versions. Versions 13 and 11 lay out their tables differently, so each
// struct matches only the version it is named for.
constexpr int32_t kLayerSuiteVersion13 = 13;
struct HostLayerSuite13 {
    HostReservedEntry reserved[10];
    HostError (*getLayerFlags)(AegpLayerH layer, uint32_t* flags); // entry 10
};

constexpr int32_t kLayerSuiteVersion11 = 11;
struct HostLayerSuite11 {
    // In version 11 these are entries 0 and 1, with no reserved slots before them.
    HostError (*getCompNumLayers)(AegpCompH comp, int32_t* count);                        // 0
    HostError (*getCompLayerByIndex)(AegpCompH comp, int32_t index, AegpLayerH* layer); // 1
};

constexpr const char* kStreamSuiteName = "AEGP Stream Suite";
constexpr int32_t kStreamSuiteVersion = 7;
struct HostStreamSuite7 {
    HostReservedEntry reserved0[5];
    // The stream written here is what disposeStream, two slots further on, takes.
    HostError (*newEffectStreamByIndex)(AegpPluginId plugin, AegpEffectH effect, int32_t paramIndex,
                                        AegpStreamH* stream); // entry 5
    // A single reserved slot at entry 6, which keeps disposeStream at entry 7.
    HostReservedEntry reserved6;
    HostError (*disposeStream)(AegpStreamH stream); // entry 7
};

constexpr const char* kDynamicStreamSuiteName = "AEGP Dynamic Stream Suite";
constexpr int32_t kDynamicStreamSuiteVersion = 2;
struct HostDynamicStreamSuite2 {
    HostReservedEntry reserved[5];
    // undoable and set are uint8_t flags, zero or nonzero.
    HostError (*setDynamicStreamFlag)(AegpStreamH stream, int32_t flag, uint8_t undoable, uint8_t set); // 5
};

constexpr const char* kEffectSuiteName = "AEGP Effect Suite";
constexpr int32_t kEffectSuiteVersion = 2;
struct HostEffectSuite2 {
    HostReservedEntry reserved[8];
    HostError (*disposeEffect)(AegpEffectH effect); // entry 8
};

constexpr const char* kWorldSuiteName = "PF World Suite";
constexpr int32_t kWorldSuiteVersion = 2;
struct HostWorldSuite2 {
    HostReservedEntry reserved[2];
    // The value written is one of the HostPixelFormat codes, carried in a uint32_t.
    HostError (*getPixelFormat)(const HostWorld* world, uint32_t* pixelFormat); // entry 2
};

// Column routine of the generic iterate operation.
typedef HostError (*HostIterateFunc)(void* refcon, int32_t threadIndex, int32_t index, int32_t count);
// UnmultColumn8, UnmultColumn16 and UnmultColumnFloat have the HostIterateFunc signature, so they
// can be handed to genericIterate.
constexpr const char* kIterateSuiteName = "AEGP Iterate Suite";
constexpr int32_t kIterateSuiteVersion = 1;
struct HostIterateSuite1 {
    HostReservedEntry reserved0;
    HostError (*genericIterate)(int32_t count, void* refcon, HostIterateFunc routine); // entry 1
};

// Per-pixel routine of the float iteration.
typedef HostError (*HostPixelFuncFloat)(void* refcon, int32_t x, int32_t y, HostPixelFloat* in,
                                        HostPixelFloat* out);
constexpr const char* kIterateFloatSuiteName = "PF iterateFloat Suite";
constexpr int32_t kIterateFloatSuiteVersion = 1;
struct HostIterateFloatSuite1 {
    // Besides the source, destination and refcon, it takes the whole in-data and two progress
    // bounds. routine receives each pixel's x and y together with that pixel's in and out values.
    HostError (*iterate)(HostInData* inData, int32_t progressBase, int32_t progressFinal, HostWorld* source,
                         const HostRect* area, void* refcon, HostPixelFuncFloat routine,
                         HostWorld* destination); // entry 0
};

constexpr const char* kHandleSuiteName = "PF Handle Suite";
constexpr int32_t kHandleSuiteVersion = 2;
struct HostHandleSuite2 {
    // The size is 64-bit. The result is a HostHandle, the same type as the sequenceData fields of
    // HostInData and HostOutData.
    HostHandle (*newHandle)(uint64_t size); // 0
    // Returns the handle's memory as an untyped address. unlockHandle takes the same handle back.
    void* (*lockHandle)(HostHandle handle); // 1
    void (*unlockHandle)(HostHandle handle); // 2
    void (*disposeHandle)(HostHandle handle); // 3
};

// The project model that FindFirstCompositionLayer walks.
constexpr const char* kProjSuiteName = "AEGP Proj Suite";
// Version 8 of the project suite, with entries 0 and 1 and no reserved slots.
constexpr int32_t kProjSuiteVersion = 8;
struct HostProjSuite8 {
    HostError (*getNumProjects)(int32_t* count);                       // 0
    HostError (*getProjectByIndex)(int32_t index, AegpProjectH* project); // 1
};

constexpr const char* kItemSuiteName = "AEGP Item Suite";
constexpr int32_t kItemSuiteVersion13 = 13;
struct HostItemSuite13 {
    // A walk over a project's items starts from getFirstProjItem and continues with
    // getNextProjItem, which takes the project and the current item.
    HostError (*getFirstProjItem)(AegpProjectH project, AegpItemH* item);                // 0
    HostError (*getNextProjItem)(AegpProjectH project, AegpItemH item, AegpItemH* next); // 1
};

// Version 10 of the item suite puts getItemType after three reserved slots, whereas version 13
// above starts at entry 0.
constexpr int32_t kItemSuiteVersion10 = 10;
struct HostItemSuite10 {
    HostReservedEntry reserved[3];
    HostError (*getItemType)(AegpItemH item, int32_t* type); // entry 3
};

constexpr const char* kCompSuiteName = "AEGP Comp Suite";
constexpr int32_t kCompSuiteVersion = 9;
struct HostCompSuite9 {
    // Turns an item into its composition, for example an item whose type is kItemTypeComposition.
    HostError (*getCompFromItem)(AegpItemH item, AegpCompH* comp); // 0
};

} // namespace hostapi
