// Smart pre-render: ask for the input over exactly the area the host requests of the output, and report
// what the input will cover as our own result.
#include "effect/pre_render.h"

#include <algorithm>

#include "effect/effect_commands.h"
#include "effect/host_suite_cache.h"
#include "effect/params.h"

bool RectIsEmpty(const hostapi::HostRect& rect) {
    return rect.left >= rect.right || rect.top >= rect.bottom;
}

void UnionRectInto(const hostapi::HostRect& source, hostapi::HostRect& destination) {
    if (RectIsEmpty(destination)) {
        destination = source;
    } else if (!RectIsEmpty(source)) {
        destination.left = std::min(destination.left, source.left);
        destination.top = std::min(destination.top, source.top);
        destination.right = std::max(destination.right, source.right);
        destination.bottom = std::max(destination.bottom, source.bottom);
    }
}

bool PointOnRectBorder(const hostapi::HostRect& rect, int32_t x, int32_t y) {
    const bool onVerticalEdge = (x == rect.left || x == rect.right) && rect.top <= y && y <= rect.bottom;
    const bool onHorizontalEdge = (y == rect.top || y == rect.bottom) && rect.left <= x && x <= rect.right;
    return onVerticalEdge || onHorizontalEdge;
}

hostapi::HostError SmartPreRender(hostapi::HostInData* inData, hostapi::HostPreRenderExtra* extra) {
    HostSuites suites(inData->basicSuite);

    // The request goes to the input unchanged, with no margin, although the blur and the channel offsets
    // do sample beyond it: when less than the whole layer is requested, pixels near the request's edge
    // see the texture's edge handling where a full render sees the layer's own pixels (the README notes
    // this limit).
    const hostapi::HostRenderRequest request = extra->input->outputRequest;
    hostapi::HostCheckoutResult input = {};
    hostapi::HostError err =
        extra->cb->checkoutLayer(inData->effectRef, kParamIndexInputLayer, kInputCheckoutId, &request,
                                 inData->currentTime, inData->timeStep, inData->timeScale, &input);

    hostapi::AegpLayerH layer = nullptr;
    if (err == hostapi::kErrNone) {
        err = suites.PFInterfaceSuite()->getEffectLayer(inData->effectRef, &layer);
    }
    uint32_t layerFlags = 0;
    if (err == hostapi::kErrNone) {
        err = suites.LayerSuite13()->getLayerFlags(layer, &layerFlags);
    }
    if (err != hostapi::kErrNone) {
        return err;
    }

    hostapi::HostPreRenderOutput& output = *extra->output;
    const bool inputIsEmpty = RectIsEmpty(input.resultRect);
    UnionRectInto(input.resultRect, output.resultRect);
    UnionRectInto(input.maxResultRect, output.maxResultRect);

    // A collapsed or adjustment layer renders over the whole request, not only where the input has pixels.
    if ((layerFlags & kLayerFlagsWidenResult) != 0 && !inputIsEmpty) {
        UnionRectInto(request.rect, output.resultRect);
        UnionRectInto(request.rect, output.maxResultRect);
        output.flags = hostapi::kPreRenderReturnsExtraPixels;
    }
    return hostapi::kErrNone;
}
