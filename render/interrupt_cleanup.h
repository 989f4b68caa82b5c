// Removes unfinished files when the user interrupts or terminates the program, which otherwise ends it
// without running any destructor. The watched files are kept in interrupt_cleanup.cpp; each platform's
// handlers (interrupt_cleanup_posix.cpp, interrupt_cleanup_win32.cpp) remove them.
#pragma once

#include <string>

namespace render_cli {

// While it lives, the file at the path is removed if the process is interrupted or asked to terminate;
// the process then ends as it would have without this. Throws std::runtime_error when no more files can be
// watched or the path is too long to keep.
class RemovedOnInterrupt {
  public:
    explicit RemovedOnInterrupt(const std::string& path);
    ~RemovedOnInterrupt();
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

  private:
    int slot_;
};

} // namespace render_cli
