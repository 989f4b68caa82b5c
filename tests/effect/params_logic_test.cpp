// Parameter set-up against a hand-written table of the twelve definitions the host must receive, through
// a tiny fake in-data block that keeps a copy of every definition added.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effect/effect_commands.h"
#include "hostapi/host_api.h"

using hostapi::HostParamDef;

namespace {

// The fake host's memory of one set-up. The callbacks are plain C functions, so they find it here.
struct AddedParams {
    std::vector<HostParamDef> definitions;
    std::vector<int32_t> indices;
    std::vector<hostapi::HostEffectRef> effects;
    int failAt = -1; // the add (counting from 0) that fails
    hostapi::HostError failCode = 0;
    int attempts = 0;
};
AddedParams* gAdded = nullptr;

hostapi::HostError FakeAddParam(hostapi::HostEffectRef effect, int32_t index, HostParamDef* def) {
    const int attempt = gAdded->attempts++;
    if (attempt == gAdded->failAt) {
        return gAdded->failCode;
    }
    gAdded->definitions.push_back(*def);
    gAdded->indices.push_back(index);
    gAdded->effects.push_back(effect);
    // The host has what it needs; scribble over the storage so that a definition which is not cleared
    // before it is filled again carries the scribble into the next add.
    std::memset(def, 0xAB, sizeof *def);
    return 0;
}

hostapi::HostError FakeAnsiCopy(char* destination, const char* source) {
    std::strcpy(destination, source);
    return 0;
}

hostapi::HostEffectRef FakeEffectRef() {
    static char effect;
    return reinterpret_cast<hostapi::HostEffectRef>(&effect);
}

class ParamsSetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gAdded = &added;
        utils.ansiCopy = &FakeAnsiCopy;
        inData.utils = &utils;
        inData.inter.addParam = &FakeAddParam;
        inData.effectRef = FakeEffectRef();
        outData.numParams = kUntouchedCount;
    }
    void TearDown() override { gAdded = nullptr; }

    static constexpr int32_t kUntouchedCount = -77;
    AddedParams added;
    hostapi::HostUtilityCallbacks utils{};
    hostapi::HostInData inData{};
    hostapi::HostOutData outData{};
};

// The expected definitions, written out field by field from the parameter table.
HostParamDef Cleared() {
    HostParamDef def;
    std::memset(&def, 0, sizeof def);
    return def;
}
HostParamDef Popup(int32_t id, const char* name) {
    HostParamDef def = Cleared();
    def.type = hostapi::kParamPopup;
    def.id = id;
    std::strcpy(def.name, name);
    def.u.popup.value = 1;
    def.u.popup.numChoices = 3;
    def.u.popup.defaultChoice = 1;
    return def;
}
HostParamDef Slider(int32_t id, const char* name, float deflt, float validMin, float validMax,
                    float sliderMin, float sliderMax, int16_t displayFlags) {
    HostParamDef def = Cleared();
    def.type = hostapi::kParamFloatSlider;
    def.id = id;
    std::strcpy(def.name, name);
    def.u.floatSlider.value = deflt;
    def.u.floatSlider.validMin = validMin;
    def.u.floatSlider.validMax = validMax;
    def.u.floatSlider.sliderMin = sliderMin;
    def.u.floatSlider.sliderMax = sliderMax;
    def.u.floatSlider.defaultValue = deflt;
    def.u.floatSlider.precision = 2;
    def.u.floatSlider.displayFlags = displayFlags;
    def.u.floatSlider.curveTolerance = 0.05f;
    return def;
}
HostParamDef Angle(int32_t id, const char* name) {
    HostParamDef def = Cleared();
    def.type = hostapi::kParamAngle;
    def.id = id;
    std::strcpy(def.name, name);
    return def;
}
HostParamDef Checkbox(int32_t id, int32_t on) {
    HostParamDef def = Cleared();
    def.type = hostapi::kParamCheckbox;
    def.id = id;
    def.flags = 2; // takes no keyframes
    def.u.checkbox.value = on;
    def.u.checkbox.defaultValue = static_cast<uint8_t>(on);
    return def;
}

struct ExpectedParam {
    HostParamDef def;
    const char* pointedText; // the popup's choices or the checkbox's label; null for the others
};

std::vector<ExpectedParam> ExpectedParams() {
    return {
        {Popup(1, "Channels"), "Red & Blue|Red & Green|Green & Blue"},
        {Slider(2, "Position", 0.5f, -2000.0f, 2000.0f, -100.0f, 100.0f, 0), nullptr},
        {Angle(3, "Rotation"), nullptr},
        {Slider(4, "Scale", 100.0f, -1000.0f, 1000.0f, -100.0f, 100.0f, 1), nullptr},
        {Slider(5, "Blur", 0.0f, 0.0f, 1000.0f, 0.0f, 100.0f, 0), nullptr},
        {Checkbox(10, 0), "Update Shaders"},
        {Checkbox(11, 1), "Unmult"},
        {Checkbox(12, 1), "Repeat Edge Pixels"},
        {Slider(6, "Left", 0.0f, -1000.0f, 1000.0f, 0.0f, 100.0f, 0), nullptr},
        {Slider(7, "Top", 0.0f, -1000.0f, 1000.0f, 0.0f, 100.0f, 0), nullptr},
        {Slider(8, "Right", 0.0f, -1000.0f, 1000.0f, 0.0f, 100.0f, 0), nullptr},
        {Slider(9, "Bottom", 0.0f, -1000.0f, 1000.0f, 0.0f, 100.0f, 0), nullptr},
    };
}

// The text pointer of the popup or checkbox part, or null.
const char* PointedText(const HostParamDef& def) {
    if (def.type == hostapi::kParamPopup) {
        return def.u.popup.choices;
    }
    if (def.type == hostapi::kParamCheckbox) {
        return def.u.checkbox.label;
    }
    return nullptr;
}

TEST_F(ParamsSetupTest, AddsTheTwelveDefinitionsInOrderAndCountsThirteen) {
    ASSERT_EQ(ParamsSetup(&inData, &outData), 0);
    EXPECT_EQ(outData.numParams, 13);

    const std::vector<ExpectedParam> expected = ExpectedParams();
    ASSERT_EQ(added.definitions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const HostParamDef& actual = added.definitions[i];
        const HostParamDef& want = expected[i].def;
        SCOPED_TRACE("definition added at position " + std::to_string(i) + ", \"" + want.name + "\"");
        EXPECT_EQ(added.indices[i], -1) << "every parameter is appended";
        EXPECT_EQ(added.effects[i], FakeEffectRef());
        EXPECT_EQ(actual.id, want.id);
        EXPECT_EQ(actual.type, want.type);
        EXPECT_STREQ(actual.name, want.name);
        EXPECT_EQ(actual.flags, want.flags);

        // The texts are the effect's own constants and must outlive the call.
        const char* text = PointedText(actual);
        if (expected[i].pointedText == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, expected[i].pointedText);
        }

        // Every byte the table does not name is zero, also what an earlier definition left behind: compare
        // whole records with the text pointers taken out.
        HostParamDef actualBytes = actual;
        if (actual.type == hostapi::kParamPopup) {
            actualBytes.u.popup.choices = nullptr;
        } else if (actual.type == hostapi::kParamCheckbox) {
            actualBytes.u.checkbox.label = nullptr;
        }
        EXPECT_EQ(std::memcmp(&actualBytes, &want, sizeof want), 0) << "a field differs from the table";
    }
}

TEST_F(ParamsSetupTest, FieldsThatUsersSeeDifferentlyFromTheObviousDefaults) {
    ASSERT_EQ(ParamsSetup(&inData, &outData), 0);
    ASSERT_EQ(added.definitions.size(), 12u);
    const auto& position = added.definitions[1].u.floatSlider;
    EXPECT_EQ(position.value, 0.5);
    EXPECT_EQ(position.defaultValue, 0.5f);
    const auto& scale = added.definitions[3].u.floatSlider;
    EXPECT_EQ(scale.value, 100.0);
    EXPECT_EQ(scale.displayFlags, hostapi::kFloatDisplayPercent);
    EXPECT_EQ(scale.validMin, -1000.0f);
    EXPECT_EQ(scale.sliderMin, -100.0f);
    EXPECT_EQ(added.definitions[4].u.floatSlider.validMin, 0.0f) << "a negative blur is not accepted";
}

struct FailingAdd {
    int failAt;
    hostapi::HostError code;
};

TEST_F(ParamsSetupTest, AFailingAddStopsAtOnceWithItsCodeAndNoCount) {
    const FailingAdd cases[] = {{0, 4}, {2, 7}, {5, 12345}, {11, -3}};
    for (const FailingAdd& c : cases) {
        SCOPED_TRACE("add " + std::to_string(c.failAt) + " fails");
        added = AddedParams{};
        added.failAt = c.failAt;
        added.failCode = c.code;
        outData.numParams = kUntouchedCount;

        EXPECT_EQ(ParamsSetup(&inData, &outData), c.code);
        EXPECT_EQ(added.attempts, c.failAt + 1) << "no parameter after the failing one is added";
        EXPECT_EQ(outData.numParams, kUntouchedCount);
    }
}

} // namespace
