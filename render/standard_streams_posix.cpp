/*
 * Puts /dev/null on whichever of descriptors 0 to 2 are closed, moves standard output onto
 * standard error while keeping a stream on the original, and tests a stream for a terminal, all
 * through POSIX descriptor calls.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "render/standard_streams.h"

namespace render_cli {

std::vector<int> OpenTheNullDeviceOnMissingStandardStreams() {
    std::vector<int> closed;
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        // Only EBADF means closed; any other fcntl failure leaves the descriptor alone.
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number, which is this one: the lower ones are open by now.
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) {
            throw std::runtime_error(std::string("cannot open /dev/null: ") + std::strerror(errno));
        }
        if (null != descriptor) {
            const bool moved = dup2(null, descriptor) == descriptor;
            close(null);
            if (!moved) {
                throw std::runtime_error(std::string("cannot open /dev/null: ") + std::strerror(errno));
            }
        }
        closed.push_back(descriptor);
    }
    return closed;
}

FILE* KeepStandardOutputAndSendPrintingToStandardError() {
    // Flushed first so text already buffered reaches the original destination, not standard error.
    std::fflush(stdout);
    const int kept = dup(STDOUT_FILENO);
    if (kept < 0) {
        return stdout;
    }
    FILE* report = fdopen(kept, "w");
    if (!report || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        // fclose also closes kept; without a stream it is closed directly.
        report ? std::fclose(report) : close(kept);
        return stdout;
    }
    return report;
}

bool IsTerminal(FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

} // namespace render_cli
