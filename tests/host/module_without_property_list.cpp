// A module that exports an entry point but carries no property list, for the host to refuse.
#include "effect/entry_point_export.h"

TARNVELL_ENTRY_POINT int EffectMain() {
    return 0;
}
