// Removes unfinished files when the user interrupts or terminates the program, or when it crashes, which
// otherwise ends it without running any destructor. The watched files are kept in interrupt_cleanup.cpp;
// each platform's handlers (interrupt_cleanup_posix.cpp, interrupt_cleanup_win32.cpp) remove them.
#pragma once

#include <string>

namespace render_cli {

// While it lives, the file at the path is removed if the process is interrupted, asked to terminate or
// crashes; the process then ends as it would have without this. Throws std::runtime_error when no more
// files can be watched or the path is too long to keep.
class RemovedOnInterrupt {
  public:
    explicit RemovedOnInterrupt(const std::string& path);
    ~RemovedOnInterrupt();
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

  private:
    int slot_;
};

// While it lives, a request to stop (interrupt, terminate, hang-up...) waits: it takes effect when this
// ends, before the next statement, so that a short step such as putting two outputs in place is done whole
// or not begun. When a request is already being acted on, the constructor does not return: the process is
// ending. A crash is not held. One at a time, on one thread.
class StopRequestsHeld {
  public:
    StopRequestsHeld();
    ~StopRequestsHeld();
    StopRequestsHeld(const StopRequestsHeld&) = delete;
    StopRequestsHeld& operator=(const StopRequestsHeld&) = delete;
};

} // namespace render_cli
