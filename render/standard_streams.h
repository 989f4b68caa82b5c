// The renderer's standard streams beyond what C++ offers: making sure they exist, which one is a terminal,
// and moving standard output aside. One implementation per platform (standard_streams_posix.cpp,
// standard_streams_win32.cpp).
#pragma once

#include <cstdio>
#include <vector>

namespace render_cli {

// Puts the null device on every standard stream the program was started without (descriptors 0, 1 and 2
// closed; on Windows, a missing standard handle or C runtime descriptor), so that a file opened later
// cannot take a standard stream's number and receive what is printed there, and moving standard output
// aside cannot land on an output file. Call before any file is opened. Returns the descriptors that were
// closed. Throws std::runtime_error when the null device cannot be opened.
std::vector<int> OpenTheNullDeviceOnMissingStandardStreams();

// Sends whatever this process (the effect included) prints on standard output to standard error from now
// on, and returns a stream on the standard output as it was. When that cannot be done, returns stdout and
// leaves everything as it was.
FILE* KeepStandardOutputAndSendPrintingToStandardError();

// Whether the stream is a terminal (a console), where a line can be rewritten in place.
bool IsTerminal(FILE* stream);

} // namespace render_cli
