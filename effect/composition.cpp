/*
 * Finds the first composition among project 0's items, taken in order, and stores that
 * composition's layer 0. The first error from any host call ends the walk and is returned.
 * FindFirstCompositionLayer turns an int thrown while obtaining suites into that error code.
 */
#include "effect/composition.h"

#include "effect/host_suite_cache.h"

using namespace hostapi;

namespace {

HostError WalkToFirstCompositionLayer(HostSuites& suites, AegpLayerH* layer) {
    AegpProjectH project = nullptr;
    if (HostError error = suites.ProjSuite()->getProjectByIndex(0, &project)) {
        return error;
    }
    AegpItemH item = nullptr;
    if (HostError error = suites.ItemSuite13()->getFirstProjItem(project, &item)) {
        return error;
    }
    while (item != nullptr) {
        int32_t type = 0;
        if (HostError error = suites.ItemSuite10()->getItemType(item, &type)) {
            return error;
        }
        if (type == kItemTypeComposition) {
            break;
        }
        AegpItemH next = nullptr;
        if (HostError error = suites.ItemSuite13()->getNextProjItem(project, item, &next)) {
            return error;
        }
        item = next;
    }
    // The items ran out without a composition: success, with *layer left as it was.
    if (item == nullptr) {
        return kErrNone;
    }
    AegpCompH comp = nullptr;
    if (HostError error = suites.CompSuite()->getCompFromItem(item, &comp)) {
        return error;
    }
    int32_t layerCount = 0;
    if (HostError error = suites.LayerSuite11()->getCompNumLayers(comp, &layerCount)) {
        return error;
    }
    // A composition with no layers is never asked for index 0; *layer is again left untouched.
    if (layerCount == 0) {
        return kErrNone;
    }
    AegpLayerH first = nullptr;
    if (HostError error = suites.LayerSuite11()->getCompLayerByIndex(comp, 0, &first)) {
        return error;
    }
    *layer = first;
    return kErrNone;
}

} // namespace

HostError FindFirstCompositionLayer(const HostBasicSuite* basicSuite, AegpLayerH* layer) {
    // A function that answers with error codes: a missing suite is one more code, not an exception.
    try {
        HostSuites suites(basicSuite);
        return WalkToFirstCompositionLayer(suites, layer);
    } catch (int code) {
        return code;
    }
}
