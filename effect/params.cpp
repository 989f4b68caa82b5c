// Parameter set-up and the hiding of the parameters that rendering never reads.
#include "effect/params.h"

#include <cstring>

#include "effect/effect_commands.h"

using hostapi::HostError;

namespace {

constexpr int32_t kAppendParam = -1;
constexpr uint8_t kNotUndoable = 0;

void FillDefinition(const ParamDescription& param, const hostapi::HostUtilityCallbacks& utils,
                    hostapi::HostParamDef& def) {
    // The host reads every field, so nothing may be left over from the previous parameter.
    std::memset(&def, 0, sizeof def);
    def.type = param.type;
    def.id = param.id;

    switch (param.type) {
    case hostapi::kParamPopup:
        utils.ansiCopy(def.name, param.text);
        def.u.popup.value = static_cast<int32_t>(param.defaultValue);
        def.u.popup.numChoices = kChannelsChoiceCount;
        def.u.popup.defaultChoice = static_cast<int16_t>(param.defaultValue);
        def.u.popup.choices = kChannelsChoices;
        break;
    case hostapi::kParamFloatSlider:
        utils.ansiCopy(def.name, param.text);
        def.u.floatSlider.value = static_cast<double>(param.defaultValue);
        def.u.floatSlider.validMin = param.validMin;
        def.u.floatSlider.validMax = param.validMax;
        def.u.floatSlider.sliderMin = param.sliderMin;
        def.u.floatSlider.sliderMax = param.sliderMax;
        def.u.floatSlider.defaultValue = param.defaultValue;
        def.u.floatSlider.precision = kFloatSliderPrecision;
        def.u.floatSlider.displayFlags = param.displayFlags;
        def.u.floatSlider.curveTolerance = kFloatSliderCurveTolerance;
        break;
    case hostapi::kParamAngle:
        utils.ansiCopy(def.name, param.text);
        // Degrees in 16.16 fixed point.
        def.u.angle.value = static_cast<hostapi::HostFixed>(param.defaultValue * 65536.0f);
        def.u.angle.defaultValue = def.u.angle.value;
        break;
    case hostapi::kParamCheckbox:
        // The text is shown as the label beside the box; the name column stays empty. The option is
        // static: it takes no keyframes.
        utils.ansiCopy(def.name, "");
        def.flags = hostapi::kParamFlagCannotTimeVary;
        def.u.checkbox.value = static_cast<int32_t>(param.defaultValue);
        def.u.checkbox.defaultValue = static_cast<uint8_t>(param.defaultValue);
        def.u.checkbox.label = param.text;
        break;
    default:
        break;
    }
}

} // namespace

HostError ParamsSetup(hostapi::HostInData* inData, hostapi::HostOutData* outData) {
    hostapi::HostParamDef def;
    for (const ParamDescription& param : kParamDescriptions) {
        FillDefinition(param, *inData->utils, def);
        // The host copies what it needs before returning, so one definition serves every parameter.
        const HostError err = inData->inter.addParam(inData->effectRef, kAppendParam, &def);
        if (err != hostapi::kErrNone) {
            return err;
        }
    }
    outData->numParams = kParamCount;
    return hostapi::kErrNone;
}

HostError HideParamStream(HostSuites& suites, ParamIndex index, hostapi::AegpEffectH effect,
                          hostapi::AegpStreamH* stream, bool hide) {
    const hostapi::HostStreamSuite7* streamSuite = suites.StreamSuite();
    HostError err = streamSuite->newEffectStreamByIndex(kNoPluginId, effect, index, stream);
    if (err == hostapi::kErrNone) {
        try {
            err = suites.DynamicStreamSuite()->setDynamicStreamFlag(
                *stream, hostapi::kDynamicStreamFlagHidden, kNotUndoable, hide ? 1 : 0);
        } catch (HostError) {
            // The flag suite is missing: still give the stream back before the command ends.
            if (*stream != nullptr) {
                streamSuite->disposeStream(*stream);
            }
            throw;
        }
    }
    if (*stream != nullptr) {
        const HostError disposeErr = streamSuite->disposeStream(*stream);
        if (err == hostapi::kErrNone) {
            err = disposeErr;
        }
    }
    return err;
}

HostError UpdateParamsUI(hostapi::HostInData* inData) {
    HostSuites suites(inData->basicSuite);
    hostapi::AegpEffectH effect = nullptr;
    HostError err = hostapi::kErrNone;

    try {
        err = suites.PFInterfaceSuite()->newEffectForEffect(kNoPluginId, inData->effectRef, &effect);
        if (err == hostapi::kErrNone) {
            for (ParamIndex index : kHiddenParams) {
                hostapi::AegpStreamH stream = nullptr;
                err = HideParamStream(suites, index, effect, &stream, true);
                if (err != hostapi::kErrNone) {
                    break;
                }
            }
        }
    } catch (HostError) {
        // A suite went missing after the effect handle was had: give the handle back if the host lets us,
        // then end the command with the missing-suite error.
        if (effect != nullptr) {
            try {
                suites.EffectSuite()->disposeEffect(effect);
            } catch (HostError) {
                // No suite to dispose it with either; nothing more can be done.
            }
        }
        throw;
    }

    if (effect != nullptr) {
        const HostError disposeErr = suites.EffectSuite()->disposeEffect(effect);
        if (err == hostapi::kErrNone) {
            err = disposeErr;
        }
    }
    return err;
}
