// Keeps the outputs from overwriting the input or each other, however their names are spelled: "./in.png",
// an absolute path, a symbolic or a hard link all name the same file.
#pragma once

#include "render/render_options.h"

namespace render_cli {

// Throws UsageError naming the output when it is the input file or when the two outputs are one file, a
// FIFO or a pipe included (/dev/stdout and /dev/fd/1 on one pipe). A FIFO or a device is written into, not
// replaced, so sharing one with the input loses nothing; two outputs into one device (a terminal) are
// allowed.
void RefuseOutputsOverTheInput(const RenderOptions& options);

} // namespace render_cli
