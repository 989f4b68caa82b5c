// The renderer's standard streams beyond what C++ offers: which one is a terminal, and moving standard
// output aside. One implementation per platform (standard_streams_posix.cpp, standard_streams_win32.cpp).
#pragma once

#include <cstdio>

namespace render_cli {

// Sends whatever this process (the effect included) prints on standard output to standard error from now
// on, and returns a stream on the standard output as it was. When that cannot be done, returns stdout and
// leaves everything as it was.
FILE* KeepStandardOutputAndSendPrintingToStandardError();

// Whether the stream is a terminal (a console), where a line can be rewritten in place.
bool IsTerminal(FILE* stream);

} // namespace render_cli
