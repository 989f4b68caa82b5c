// Records, in order, the release calls that the layer makes on the calling thread: the platform's
// make-current, context deletion, device context release, window destruction and class removal (this
// test binary stands in front of the platform library for them), and the OpenGL object deletions.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace tarnvell_test {

class ReleaseSequenceRecorder {
  public:
    ReleaseSequenceRecorder();
    ~ReleaseSequenceRecorder();
    ReleaseSequenceRecorder(const ReleaseSequenceRecorder&) = delete;
    ReleaseSequenceRecorder& operator=(const ReleaseSequenceRecorder&) = delete;

    // The calls recorded so far, such as "wglMakeCurrent(dc1, rc1)" or "glDeleteTextures".
    std::vector<std::string> Calls() const;
};

// Names handles in recorded calls: "null", or the name given here (before recording starts).
void NameHandle(const void* handle, const std::string& name);
void ForgetHandleNames();

} // namespace tarnvell_test
