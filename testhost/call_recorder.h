// Records every call the simulated host receives, in order, and the violations of the host's rules
// that it notices. Thread-safe: render threads record into the same log.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostapi/host_types.h"

namespace testhost {

struct CallRecord {
    std::string name;    // a name of call_names.h
    std::string text;    // suite name for acquire/release, formatted text for prints
    int32_t version = 0; // suite version for acquire/release
    int32_t index = -1;  // parameter index, check-out id, command code, ... (-1: none)
    int64_t value = 0;   // a further key argument (flag, size, count)
    hostapi::HostError result = 0;
    std::thread::id thread; // the thread the call came on
    int32_t command = -1;   // the command in progress on that thread (-1: outside any command)
};

class CallRecorder {
  public:
    void Record(CallRecord record);
    std::vector<CallRecord> Calls() const;
    // Calls of that name, in order.
    std::vector<CallRecord> CallsNamed(const std::string& name) const;
    size_t CountCalls(const std::string& name) const;
    // Calls of that name made while the given command ran (on any thread).
    size_t CountCallsDuring(const std::string& name, int32_t command) const;
    // Names of all calls, in order, without the command begin/end markers.
    std::vector<std::string> CallNames() const;
    void ClearCalls();

    void AddViolation(std::string violation);
    std::vector<std::string> Violations() const;
    void ClearViolations();

  private:
    mutable std::mutex mutex_;
    std::vector<CallRecord> calls_;
    std::vector<std::string> violations_;
};

} // namespace testhost
