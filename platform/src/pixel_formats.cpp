#include "pixel_formats.h"

#include <array>

namespace tarnvell_platform {
namespace {

struct OfferedFormat {
    DWORD flags;
    BYTE colourBits;
    BYTE alphaBits;
    BYTE depthBits;
    BYTE stencilBits;
};

constexpr DWORD kWindowGL = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;

// Double-buffered formats first, as drivers list them; each comes with and without alpha and depth.
constexpr std::array<OfferedFormat, 8> kOffered = {{
    {kWindowGL | PFD_DOUBLEBUFFER, 32, 8, 24, 8},
    {kWindowGL | PFD_DOUBLEBUFFER, 32, 0, 24, 8},
    {kWindowGL | PFD_DOUBLEBUFFER, 32, 8, 0, 0},
    {kWindowGL | PFD_DOUBLEBUFFER, 32, 0, 0, 0},
    {kWindowGL, 32, 8, 24, 8},
    {kWindowGL, 32, 0, 24, 8},
    {kWindowGL, 32, 8, 0, 0},
    {kWindowGL, 32, 0, 0, 0},
}};

// Lower is closer. Missing a requested buffer costs far more than carrying an unrequested one, and a
// differing buffering mode costs more than a differing size.
long Distance(const OfferedFormat& offered, const PIXELFORMATDESCRIPTOR& request) {
    long distance = 0;
    const bool wantsDouble = (request.dwFlags & PFD_DOUBLEBUFFER) != 0;
    const bool hasDouble = (offered.flags & PFD_DOUBLEBUFFER) != 0;
    if (wantsDouble != hasDouble) {
        distance += 100000;
    }
    auto size = [&distance](int wanted, int have) {
        if (have < wanted) {
            distance += 10000 + 100 * (wanted - have);
        } else {
            distance += have - wanted;
        }
    };
    size(request.cColorBits, offered.colourBits);
    size(request.cAlphaBits, offered.alphaBits);
    size(request.cDepthBits, offered.depthBits);
    size(request.cStencilBits, offered.stencilBits);
    return distance;
}

} // namespace

int PixelFormatCount() {
    return static_cast<int>(kOffered.size());
}

bool IsPixelFormat(int format) {
    return format >= 1 && format <= PixelFormatCount();
}

int ChooseClosestPixelFormat(const PIXELFORMATDESCRIPTOR& request) {
    if (request.nSize != sizeof(PIXELFORMATDESCRIPTOR) || request.nVersion != 1 ||
        (request.dwFlags & PFD_SUPPORT_OPENGL) == 0 || request.iPixelType != PFD_TYPE_RGBA) {
        return 0;
    }
    int best = 0;
    long bestDistance = 0;
    for (int i = 0; i < PixelFormatCount(); ++i) {
        const long distance = Distance(kOffered[i], request);
        if (best == 0 || distance < bestDistance) {
            best = i + 1;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace tarnvell_platform
