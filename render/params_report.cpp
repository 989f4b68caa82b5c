/*
 * Turns the simulated host's parameter definitions into tab-separated report lines.
 * DescribeParameters reads each definition through the host and chooses the type name, default and
 * range columns by its type. JoinTabs joins the fields, and FormatFloat and FormatDouble supply
 * the number text.
 */
#include "render/params_report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace render_cli {
namespace {

// Whole numbers are written out in full ("2000", not "2e+03").
template <typename Real> std::string FormatShortest(Real value, int maxDigits) {
    char text[64];
    // Whole values below 1e15 in magnitude take the "%.0f" path, so 2000.0 prints "2000". Larger
    // or infinite ones fall through to the %g loop: 1e20 reads back exactly at one digit as
    // "1e+20", and infinity as "inf".
    if (std::trunc(value) == value && std::fabs(value) < Real(1e15)) {
        std::snprintf(text, sizeof(text), "%.0f", static_cast<double>(value));
        return text;
    }
    // Tries 1, 2, and more significant digits, and stops at the first text that reads back as the
    // same value after narrowing to Real. For example, 0.1f gives "0.1" at one digit. A NaN never
    // equals itself, so it runs to maxDigits and keeps that text.
    for (int digits = 1; digits <= maxDigits; ++digits) {
        std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
        if (static_cast<Real>(std::strtod(text, nullptr)) == value) {
            break;
        }
    }
    return text;
}

std::string JoinTabs(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        line += (i ? "\t" : "") + fields[i];
    }
    return line;
}

} // namespace

std::string FormatFloat(float value) {
    return FormatShortest(value, 9);
}
std::string FormatDouble(double value) {
    return FormatShortest(value, 17);
}

std::vector<std::string> DescribeParameters(const testhost::Host& host) {
    std::vector<std::string> lines = {JoinTabs({"index", "id", "type", "name", "default", "valid min",
                                                "valid max", "slider min", "slider max", "visibility"})};
    // Indices run from 1 to ParamCount() - 1.
    for (int32_t index = 1; index < host.ParamCount(); ++index) {
        const hostapi::HostParamDef def = host.ParamDef(index);
        std::vector<std::string> fields = {std::to_string(index), std::to_string(def.id)};
        // def.name may fill its array with no terminating zero; strnlen stops at the array's size,
        // so the name is never read past it.
        std::string name(def.name, strnlen(def.name, sizeof(def.name)));
        std::string defaultText;
        // Four empty range columns by default keep every line at the same number of fields; only
        // float sliders fill them.
        std::vector<std::string> ranges(4);
        switch (def.type) {
        case hostapi::kParamPopup:
            fields.push_back("popup");
            defaultText = std::to_string(def.u.popup.defaultChoice);
            break;
        case hostapi::kParamFloatSlider:
            fields.push_back("float");
            defaultText = FormatFloat(def.u.floatSlider.defaultValue);
            ranges = {FormatFloat(def.u.floatSlider.validMin), FormatFloat(def.u.floatSlider.validMax),
                      FormatFloat(def.u.floatSlider.sliderMin), FormatFloat(def.u.floatSlider.sliderMax)};
            break;
        case hostapi::kParamAngle:
            fields.push_back("angle");
            // Dividing by 65536 gives degrees, so a stored 5898240 prints "90".
            defaultText = FormatDouble(def.u.angle.defaultValue / 65536.0); // 16.16 fixed-point degrees
            break;
        case hostapi::kParamCheckbox:
            fields.push_back("checkbox");
            // A checkbox's name column shows the label the host returns, not def.name.
            name = host.ParamCheckboxLabel(index);
            defaultText = def.u.checkbox.defaultValue ? "on" : "off";
            break;
        default:
            // An unknown type is still listed, under its number, with an empty default and empty
            // ranges.
            fields.push_back("type " + std::to_string(def.type));
            break;
        }
        fields.push_back(name);
        fields.push_back(defaultText);
        fields.insert(fields.end(), ranges.begin(), ranges.end());
        fields.push_back(host.ParamHidden(index) ? "hidden" : "shown");
        lines.push_back(JoinTabs(fields));
    }
    return lines;
}

} // namespace render_cli
