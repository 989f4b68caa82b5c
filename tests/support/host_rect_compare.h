// Lets tests compare host rectangles edge for edge and print them as (left, top, right, bottom) when an
// expectation fails. They live in hostapi, where the type is, so that argument lookup finds them.
#pragma once

#include <ostream>

#include "hostapi/host_types.h"

namespace hostapi {

inline std::ostream& operator<<(std::ostream& out, const HostRect& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

inline bool operator==(const HostRect& a, const HostRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace hostapi
