#include <unistd.h>

#include "render/standard_streams.h"

namespace render_cli {

FILE* KeepStandardOutputAndSendPrintingToStandardError() {
    std::fflush(stdout);
    const int kept = dup(STDOUT_FILENO);
    if (kept < 0) {
        return stdout;
    }
    FILE* report = fdopen(kept, "w");
    if (!report || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        report ? std::fclose(report) : close(kept);
        return stdout;
    }
    return report;
}

bool IsTerminal(FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

} // namespace render_cli
